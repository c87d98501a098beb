// The signed-out-elsewhere check's liveness answer, on the watcher's own
// thread against a loop that answers, is busy, or is gone.
#include "src/signin/watchers.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "framework/app/loop_queue.hpp"
#include "framework/window/window_impl.hpp"
#include "src/signin/handoff.hpp"

namespace velto::signin_shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the window's loop does during the check. Answers and AnswersWebViewGone run the loop and
// differ in whether a web view is set; Busy leaves the queue open but never runs it; WindowClosed
// clears the alive flag; Ended closes the queue.
enum class Loop { Answers, AnswersWebViewGone, Busy, WindowClosed, Ended };

struct LivenessCase {
  const char* name;
  Loop loop;
  // The expected result of the check. A busy loop counts as going on, since silence does not show
  // that the window is gone.
  bool goes_on;
};

class WatcherLiveness : public ::testing::TestWithParam<LivenessCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velto-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VELTO_SIGNIN_DIR", tmpl, 1);  // no marker there: nothing new to act on
    // This is a global that outlives a case, so it is reset to keep the cases independent of their
    // order.
    LAST_SEEN_SIGNED_OUT = 0;
    ctx_ = g_main_context_new();
    queue_ = std::make_shared<vx::LoopQueue>(ctx_);  // this thread is the loop
  }
  void TearDown() override {
    // The fixture lets go of the queue before the context it was built on.
    queue_.reset();
    g_main_context_unref(ctx_);
    unsetenv("VELTO_SIGNIN_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  GMainContext* ctx_ = nullptr;
  std::shared_ptr<vx::LoopQueue> queue_;
};

TEST_P(WatcherLiveness, GivesUpOnlyOnceTheWindowIsGone) {
  const auto& c = GetParam();
  auto impl = std::make_shared<vx::WindowHandle::Impl>();
  impl->label = "main";
  impl->queue = queue_;
  impl->answer_wait = 200ms;
  impl->page_uri = "https://app.velto.example/app/logs";
  // Never touched: the answer only asks whether the web view still exists.
  alignas(8) static char web_view_stand_in[64];
  if (c.loop == Loop::Answers) impl->webview = reinterpret_cast<WebKitWebView*>(web_view_stand_in);
  if (c.loop == Loop::WindowClosed) impl->alive = false;
  if (c.loop == Loop::Ended) queue_->close();
  const vx::WindowHandle window(impl);

  const auto start = std::chrono::steady_clock::now();
  // The check waits for an answer from the loop, and this thread plays the loop, so the check
  // needs a thread of its own.
  auto check = std::async(std::launch::async, [window] {
    return check_signed_out_elsewhere(window, "https://app.velto.example/app/logs");
  });
  const bool loop_runs = c.loop == Loop::Answers || c.loop == Loop::AnswersWebViewGone;
  while (check.wait_for(1ms) != std::future_status::ready) {
    // FALSE keeps the iteration from blocking when nothing is queued, so control returns to the
    // wait and the 10 s limit.
    if (loop_runs) g_main_context_iteration(ctx_, FALSE);
    ASSERT_LT(std::chrono::steady_clock::now() - start, 10s) << "the check hangs";
  }
  EXPECT_EQ(check.get(), c.goes_on);
  if (c.loop == Loop::Busy) {
    // The result true alone would also come from a check that never asked; having taken at least
    // the 200 ms of answer_wait shows that it waited for the loop.
    EXPECT_GE(std::chrono::steady_clock::now() - start, impl->answer_wait) << "the loop was asked";
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, WatcherLiveness,
                         ::testing::Values(LivenessCase{"answers", Loop::Answers, true},
                                           LivenessCase{"busy_past_the_wait", Loop::Busy, true},
                                           LivenessCase{"answers_that_the_web_view_is_gone", Loop::AnswersWebViewGone,
                                                        false},
                                           LivenessCase{"window_closed", Loop::WindowClosed, false},
                                           LivenessCase{"loop_ended", Loop::Ended, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto::signin_shell
