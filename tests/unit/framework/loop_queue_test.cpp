// The one path to the loop, without a display: order, the loop thread's own
// calls, and what happens to waiters when the loop ends.
#include "framework/app/loop_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/loop_wait.hpp"
#include "framework/window/window_impl.hpp"

namespace {

using namespace std::chrono_literals;

// Iterates the context until `done` or a deadline passes.
template <class F>
bool spin_until(GMainContext* ctx, F done) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(ctx, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class QueuedLoopCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    queue_ = std::make_shared<vx::LoopQueue>(ctx_);
  }
  void TearDown() override {
    queue_.reset();
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  GMainContext* ctx_ = nullptr;
  std::shared_ptr<vx::LoopQueue> queue_;
};

TEST_F(QueuedLoopCalls, CallsFromOtherThreadsRunOnTheLoopInOrder) {
  std::vector<std::pair<int, std::thread::id>> ran;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(queue_->run_or_post([&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); }));
  });
  poster.join();
  EXPECT_TRUE(ran.empty()) << "ran off the loop";
  ASSERT_TRUE(spin_until(ctx_, [&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ran[i].first, i);
    EXPECT_EQ(ran[i].second, std::this_thread::get_id());
  }
}

TEST_F(QueuedLoopCalls, TheLoopThreadsOwnCallRunsAtOnceAfterWhatWasQueued) {
  std::vector<int> ran;
  std::thread([&] { (void)queue_->post([&] { ran.push_back(1); }); }).join();
  ASSERT_TRUE(queue_->run_or_post([&] { ran.push_back(2); }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(QueuedLoopCalls, ClosingDropsQueuedWorkAndRefusesMore) {
  auto capture = std::make_shared<int>(0);
  ASSERT_TRUE(queue_->post([capture] { ++*capture; }));
  EXPECT_EQ(capture.use_count(), 2);
  queue_->close();
  EXPECT_EQ(capture.use_count(), 1) << "the dropped op still holds its captures";
  EXPECT_FALSE(queue_->post([] {}));
  EXPECT_FALSE(queue_->run_or_post([] {}));
  g_main_context_iteration(ctx_, FALSE);
  EXPECT_EQ(*capture, 0);
}

// A thread waiting for a window's address is released, with a failure, when
// the loop ends before answering; a window that is gone fails at once.
TEST_F(QueuedLoopCalls, CurrentUrlWaitersAreReleasedWhenTheLoopEnds) {
  auto impl = std::make_shared<vx::WindowHandle::Impl>();
  impl->label = "main";
  impl->queue = queue_;
  vx::WindowHandle window(impl);
  auto pending = std::async(std::launch::async, [window] { return window.current_url(); });
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  queue_->close();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "the waiter hangs";
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, vx::kLoopEnded);

  impl->alive = false;
  auto gone = window.current_url();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, vx::kWindowNotFound);
  EXPECT_EQ(window.show().error().text, vx::kWindowNotFound);
}

}  // namespace

namespace {

// How a loop operation treats the answer it is handed.
enum class Reply { Answers, Drops, Keeps };

}  // namespace

// A wait on the loop ends with the answer, with the dropped text when the
// operation lets its answer go, and with the late text at the bound when the
// answer is held but never given; on the loop thread it answers at once.
TEST_F(QueuedLoopCalls, WaitsOnTheLoopEndWithAnAnswerOrAFailure) {
  struct Case {
    const char* name;
    Reply reply;
    bool from_loop_thread;
    std::string expected;  // the value, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"answered from another thread", Reply::Answers, false, "answer", true},
      {"answered on the loop thread", Reply::Answers, true, "answer", true},
      {"dropped", Reply::Drops, false, "dropped", false},
      {"dropped on the loop thread", Reply::Drops, true, "dropped", false},
      {"never answered", Reply::Keeps, false, "late", false},
  };
  for (const Case& c : cases) {
    std::vector<vx::LoopAnswer<std::string>> kept;
    auto ask = [&] {
      return vx::wait_on_loop<std::string>(
          *queue_, 200ms, "late", [] { return vx::Error{"dropped"}; },
          [&kept, reply = c.reply](vx::LoopAnswer<std::string> answer) {
            if (reply == Reply::Answers) answer(std::string("answer"));
            if (reply == Reply::Keeps) kept.push_back(answer);
          });
    };
    vx::Result<std::string> r = vx::Error{"not asked"};
    if (c.from_loop_thread) {
      r = ask();
    } else {
      auto pending = std::async(std::launch::async, ask);
      ASSERT_TRUE(spin_until(ctx_, [&] { return pending.wait_for(0ms) == std::future_status::ready; })) << c.name;
      r = pending.get();
    }
    ASSERT_EQ(bool(r), c.ok) << c.name;
    EXPECT_EQ(c.ok ? r.value() : r.error().text, c.expected) << c.name;
  }
}

// A wait on a loop that has ended fails at once, without waiting for the bound.
TEST_F(QueuedLoopCalls, WaitsOnAnEndedLoopFailAtOnce) {
  queue_->close();
  auto r =
      std::async(std::launch::async, [&] {
        return vx::wait_on_loop<int>(
            *queue_, 5s, "late", [] { return vx::Error{"dropped"}; }, [](vx::LoopAnswer<int> answer) { answer(1); });
      }).get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, vx::kLoopEnded);
}
