#include "framework/core/write_all.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

void on_alarm(int) {}

// A pipe's buffer holds far less than the text, and a timer interrupts the
// blocked writes without SA_RESTART, so the loop meets both EINTR and short
// writes; the reader must still get every byte in order.
TEST(WriteAll, InterruptedAndShortWritesDeliverEverything) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string text(4 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);

  struct sigaction action {
  }, old{};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &old), 0);
  std::string got;
  std::thread reader([&] {
    sigset_t alarm;  // the timer is for the writer
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    char buf[1000];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  const itimerval every_ms{{0, 1000}, {0, 1000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  const int result = vx::write_all(fds[1], text);
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGALRM, &old, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == text) << "received " << got.size() << " of " << text.size() << " bytes";
}

TEST(WriteAll, AnswersTheErrnoOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const struct {
    const char* name;
    int fd;
    int error;
  } cases[] = {
      {"read end", fds[0], EBADF},
      {"closed descriptor", 1000, EBADF},
  };
  for (const auto& c : cases) EXPECT_EQ(vx::write_all(c.fd, "x"), c.error) << c.name;

  // A pipe without a reader: EPIPE, not a signal that ends the process.
  ::close(fds[0]);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(vx::write_all(fds[1], "x"), EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);

  EXPECT_EQ(vx::write_all(-1, ""), 0) << "nothing to write is not an error";
}

}  // namespace
