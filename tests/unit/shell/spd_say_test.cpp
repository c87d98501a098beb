// The speaking command line against the installed speech client, talking to
// a fake speech server: what the client would send to be spoken.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "src/main/speech_command.hpp"

namespace velto::shell {
namespace {

namespace fs = std::filesystem;

// Answers the few SSIP requests spd-say makes and records them.
class FakeSpeechServer {
 public:
  // Binds and listens before the thread starts, so a client launched after the constructor returns
  // can connect even if the thread has not yet run. The thread starts last, in the body, when the
  // mutex and the list it uses already exist.
  explicit FakeSpeechServer(const fs::path& socket_path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits for it, and only then is the socket
  // closed, so the thread never polls a closed descriptor.
  ~FakeSpeechServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  std::vector<std::string> lines() {
    // Returns a copy under the lock, as the serving thread may still be running when the test
    // asks.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waking every 50 ms lets the loop see the stop flag even when no client connects.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      talk(c);
      close(c);
    }
  }
  // Holds one client's conversation until it quits, hangs up or a write fails. Clients are served
  // one at a time, and the stop flag is not looked at in here, so the destructor waits until the
  // client is gone.
  void talk(int c) {
    std::string buf;
    bool receiving = false;
    char chunk[4096];
    for (;;) {
      size_t eol;
      // One read may bring several lines or part of one. Whole lines are taken off the front and
      // the rest waits for the next read: "QUIT\r\nSP" yields QUIT and leaves "SP".
      while ((eol = buf.find("\r\n")) != std::string::npos) {
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 2);
        std::string reply;
        // After SPEAK, lines are message text until a lone dot. They get no reply of their own and
        // are recorded with a "TEXT " prefix, which keeps spoken words apart from commands.
        if (receiving) {
          if (line == ".") {
            receiving = false;
            // In SSIP a hyphen after the code marks a data line and a space marks the last line of
            // the reply; the data here is the message number.
            reply = "225-1\r\n225 OK MESSAGE QUEUED\r\n";
          } else {
            record("TEXT " + line);
          }
        } else {
          record(line);
          // Commands are matched in any letter case, but recorded as the client spelled them.
          const std::string upper = ascii_upper(line);
          if (upper == "SPEAK") {
            receiving = true;
            reply = "230 OK RECEIVING DATA\r\n";
          } else if (upper.starts_with("HISTORY GET CLIENT_ID")) {
            reply = "249-1\r\n249 OK CLIENT ID SENT\r\n";
          } else if (upper == "QUIT") {
            (void)!write(c, "231 HAPPY HACKING\r\n", 19);
            return;
          } else {
            reply = "200 OK\r\n";
          }
        }
        if (!reply.empty() && write(c, reply.data(), reply.size()) < 0) return;
      }
      ssize_t n = read(c, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
  }
  static std::string ascii_upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(g_ascii_toupper(ch));
    return s;
  }
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }

  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class SpdSay : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* found = g_find_program_in_path("spd-say");
    // A skip here leaves the test body unrun, yet TearDown still runs; it then finds an empty
    // root_ and removes nothing.
    if (found == nullptr) GTEST_SKIP() << "spd-say is not installed";
    g_free(found);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/velto-spd-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Runs the command line with the client pointed at the fake server; its
  // logs go to the temporary home.
  std::vector<std::string> run(const std::vector<std::string>& argv) {
    FakeSpeechServer server(root_ / "speechd.sock");
    EXPECT_TRUE(server.ok());
    // The timeout command ends a hanging client after ten seconds. That closes the connection,
    // which also frees the server thread for the join.
    std::vector<std::string> full = {"timeout", "10"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // These pointers lead into the strings of full, so full must not change until the child has
    // been spawned.
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    // This environment replaces the test's own instead of adding to it. PATH has to be passed on
    // because timeout looks up spd-say itself.
    const std::string home = "HOME=" + root_.string(), runtime = "XDG_RUNTIME_DIR=" + root_.string(),
                      cache = "XDG_CACHE_HOME=" + root_.string(),
                      address = "SPEECHD_ADDRESS=unix_socket:" + (root_ / "speechd.sock").string(),
                      path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const char* envp[] = {home.c_str(), runtime.c_str(), cache.c_str(), address.c_str(), path.c_str(), nullptr};
    gint status = -1;
    GError* error = nullptr;
    const gboolean spawned = g_spawn_sync(
        nullptr, args.data(), const_cast<char**>(envp),
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, nullptr, &status, &error);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    if (error) g_error_free(error);
    // True only for exit status 0, so a client stopped by timeout, which then exits with 124,
    // fails here.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "status " << status;
    return server.lines();
  }

  fs::path root_;
};

TEST_F(SpdSay, TextThatLooksLikeOptionsIsSpoken) {
  const std::vector<std::string> lines = run(speak_argv("-r 5 --help", std::nullopt, 1.0f));
  // A rate of 1.0 is 0 on the engine's scale. Had the text been read as options, the rate would be
  // 5 and no text would arrive.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF RATE 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT -r 5 --help"), lines.end());
}

TEST_F(SpdSay, RateAndLanguageReachTheServer) {
  const std::vector<std::string> lines = run(speak_argv("  salam  ", std::string("fa-IR"), 1.25f));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF RATE 25"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF LANGUAGE fa"), lines.end());
  // Three blanks follow TEXT: one from the recorder's prefix and two from the message, whose
  // padding must survive.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT   salam  "), lines.end());
}

}  // namespace
}  // namespace velto::shell
