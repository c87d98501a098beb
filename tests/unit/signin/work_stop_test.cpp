// Stopping the sign-in work: lock waits give up, requests in flight are
// abandoned, and the stop waits for the operations in progress. A stop lasts
// for the rest of the process, so each case runs in a process of its own.
#include "velto/signin/work_stop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sso_fixture.hpp"
#include "velto/signin/net/sso_client.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// In the case's own process: a failed check ends it with the check's text.
#define CHILD_CHECK(cond)                                                     \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      std::_Exit(1);                                                          \
    }                                                                         \
  } while (0)

// The body runs in a child process, so the stop it causes ends with that child and the next case
// starts unstopped. Returning from the body leads to exit code 0; a failed CHILD_CHECK exits with
// 1, which the parent reports as a failure. A gtest EXPECT inside the body would only be recorded
// in the child and be lost, hence the macro.
template <class F>
void in_own_process(F body) {
  EXPECT_EXIT((body(), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
}

// Stops the work from another thread once `after` has passed.
std::thread stop_after(std::chrono::milliseconds after) {
  // `after` is captured by value because the thread outlives this call. The caller must join the
  // thread: destroying it unjoined would terminate the process.
  return std::thread([after] {
    std::this_thread::sleep_for(after);
    (void)stop_signin_work(1s);
  });
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class WorkStop : public ::testing::Test {
 protected:
  // The certificate authority and the server are made once and shared by the suite; SetUp resets
  // the server for each test.
  static void SetUpTestSuite() {
    ca_ = new sso_test::TestCa(sso_test::make_test_ca("stop"));
    server_ = new sso_test::SsoServer(*ca_);
  }
  static void TearDownTestSuite() {
    // The server was built from the authority, so it is deleted first.
    delete server_;
    delete ca_;
  }
  void SetUp() override {
    server_->reset();
    char tmpl[] = "/tmp/velto-stop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = fs::path(tmpl) / "signin";
    fs::create_directories(dir_);
  }
  // dir_ is the "signin" directory inside the one mkdtemp made, so the parent is removed to leave
  // nothing behind.
  void TearDown() override { fs::remove_all(dir_.parent_path()); }

  // A fresh lock of another process.
  void plant_lock() const { std::ofstream(dir_ / kDeviceLockName) << "1\n"; }

  static inline sso_test::TestCa* ca_ = nullptr;
  static inline sso_test::SsoServer* server_ = nullptr;
  fs::path dir_;
};

struct StalledCase {
  const char* name;
  json reply;
  SigninError expected;
};

TEST_F(WorkStop, RequestInFlightIsAbandonedAndLaterOnesAreNotSent) {
  // Both replies are held back for 6 s, well past the 2 s allowed below, so a request that ends in
  // time was ended by the stop. The expected error depends on how far the reply had come: nothing
  // received is Unavailable, a body cut short is BadReply.
  const StalledCase cases[] = {
      {"no headers yet", {{"status", 200}, {"body", "{}"}, {"delay_headers_ms", 6000}}, SigninError::Unavailable},
      {"body not complete",
       {{"status", 200}, {"body", R"({"token":"a","refreshToken":"r"})"}, {"delay_body_ms", 6000}},
       SigninError::BadReply},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_->reset();
    server_->script(json::array({tc.reply}));
    in_own_process([&] {
      SsoClient client(server_->origin(), SsoBudgets{}, ca_->ca());
      std::thread stopper = stop_after(300ms);
      const auto start = Clock::now();
      auto first = client.refresh("rt");
      const double took = seconds_since(start);
      // Joining first makes sure the stop has been carried out before the second request is tried.
      stopper.join();
      CHILD_CHECK(std::holds_alternative<SigninError>(first));
      CHILD_CHECK(std::get<SigninError>(first) == tc.expected);
      // The stop comes at 0.3 s. The lower bound rules out a request that failed at once, before
      // there was anything to abandon.
      CHILD_CHECK(took > 0.25 && took < 2.0);  // not the 8 s that the budgets allow
      auto second = client.refresh("rt");
      CHILD_CHECK(std::holds_alternative<SigninError>(second));
      CHILD_CHECK(server_->requests().size() == 1);  // the second one never left
    });
  }
}

TEST_F(WorkStop, LockWaitGivesUpOnceStopped) {
  // The lock is a file on disk, so the child process finds it as well.
  plant_lock();
  in_own_process([&] {
    std::thread stopper = stop_after(300ms);
    const auto start = Clock::now();
    auto taken = acquire_device_lock_unless_stopped(dir_, 3000ms);
    const double took = seconds_since(start);
    stopper.join();
    CHILD_CHECK(std::holds_alternative<LockError>(taken));
    CHILD_CHECK(std::get<LockError>(taken).kind() == LockError::Kind::Timeout);
    // The kind is the same Timeout that an expired wait gives, so only the time tells them apart:
    // about 0.3 s for the stop against 3 s for the full wait.
    CHILD_CHECK(took > 0.25 && took < 1.5);
    // Stopped, a free lock is not taken either.
    fs::remove(dir_ / kDeviceLockName);
    CHILD_CHECK(std::holds_alternative<LockError>(acquire_device_lock_unless_stopped(dir_, 3000ms)));
    CHILD_CHECK(!fs::exists(dir_ / kDeviceLockName));
  });
}

TEST_F(WorkStop, LockWaitBehavesAsUsualWhileNotStopped) {
  in_own_process([&] {
    {
      // A wait of 0 ms still takes a free lock. The block ends the life of `taken`, and its
      // destructor removes the file, as the check after the block confirms.
      auto taken = acquire_device_lock_unless_stopped(dir_, 0ms);
      CHILD_CHECK(std::holds_alternative<DeviceLock>(taken));
      CHILD_CHECK(fs::exists(dir_ / kDeviceLockName));
    }
    CHILD_CHECK(!fs::exists(dir_ / kDeviceLockName));
    plant_lock();
    const auto start = Clock::now();
    auto busy = acquire_device_lock_unless_stopped(dir_, 400ms);
    const double took = seconds_since(start);
    CHILD_CHECK(std::holds_alternative<LockError>(busy));
    // Nobody frees the planted lock here, so the whole 400 ms must pass before the wait gives up.
    CHILD_CHECK(took >= 0.4 && took < 1.5);
    // Released while waited for: taken within a poll.
    std::thread release([&] {
      std::this_thread::sleep_for(200ms);
      fs::remove(dir_ / kDeviceLockName);
    });
    auto later = acquire_device_lock_unless_stopped(dir_, 3000ms);
    release.join();
    CHILD_CHECK(std::holds_alternative<DeviceLock>(later));
  });
}

TEST_F(WorkStop, StopWaitsForWorkInProgress) {
  struct WaitCase {
    const char* name;
    std::chrono::milliseconds work;
    std::chrono::milliseconds wait;
    // The expected answer of stop_signin_work: true when the work ended within the wait.
    bool idle;
  };
  const WaitCase cases[] = {
      {"work ends within the wait", 300ms, 3000ms, true},
      {"work outlasts the wait", 3000ms, 200ms, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    in_own_process([&] {
      // The stop may only begin once the worker holds its SigninWork; otherwise it could find
      // nothing in progress and return at once.
      std::atomic<bool> started{false};
      std::thread worker([&] {
        // The operation counts as in progress for as long as this object lives, here until the
        // sleep is over.
        const SigninWork work;
        started = true;
        std::this_thread::sleep_for(tc.work);
      });
      while (!started) std::this_thread::sleep_for(1ms);
      const auto start = Clock::now();
      const bool idle = stop_signin_work(tc.wait);
      const double took = seconds_since(start);
      CHILD_CHECK(idle == tc.idle);
      CHILD_CHECK(signin_work_stopped());
      // The stop returns at whichever comes first: 300 ms of work in the first case, 200 ms of
      // wait in the second. The 0.05 s of slack is there because the work begins slightly before
      // the clock is read. The upper bound of 2.5 s lies below the 3 s value in both cases.
      const auto bound = std::min(tc.work, tc.wait);
      CHILD_CHECK(took > std::chrono::duration<double>(bound).count() - 0.05 && took < 2.5);
      // In the second case the worker is still asleep when the stop gives up. It uses `started`
      // and `tc` by reference, so it has to finish before they go away.
      worker.join();
    });
  }
}

}  // namespace
}  // namespace velto::signin
