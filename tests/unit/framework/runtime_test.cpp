/*
 * Drives the task runtime through its public calls: spawn takes plain tasks, spawn_blocking_task
 * takes work that may block, and await_task hands a job's outcome to a callback as a Result. The
 * first four cases build a runtime of their own and pass results back to the test thread through
 * promises. Their final wait is bounded at five seconds, so a stuck runtime fails the case instead
 * of hanging it.
 */
#include "framework/app/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsSpawnedTasks) {
  vx::rt::Runtime rt(2, 2);
  std::promise<int> done;
  ASSERT_TRUE(rt.spawn([&] { done.set_value(42); }));
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
}

// With one task thread, a task waiting for blocking work must not keep a
// second task from running in the meantime.
TEST(Runtime, AwaitingBlockingWorkFreesTheTaskThread) {
  vx::rt::Runtime rt(1, 2);
  std::promise<void> release_job;
  // A shared future can be copied, so the job's closure holds its own handle on the release
  // signal.
  auto job_may_end = release_job.get_future().share();
  std::promise<int> awaited;
  std::promise<void> second_ran;

  ASSERT_TRUE(rt.spawn([&] {
    auto job = rt.spawn_blocking_task([job_may_end] {
      job_may_end.wait();
      return 7;
    });
    rt.await_task<int>(job, [&](vx::Result<int> r) { awaited.set_value(r ? r.value() : -1); });
  }));
  ASSERT_TRUE(rt.spawn([&] { second_ran.set_value(); }));

  // Checked before release_job is set: the job is still blocked here, so the second task can only
  // have run beside the pending wait.
  auto second = second_ran.get_future();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready) << "the waiting task held the only task thread";
  release_job.set_value();
  auto value = awaited.get_future();
  ASSERT_EQ(value.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(value.get(), 7);
}

TEST(Runtime, AJobThatThrowsFailsTheWait) {
  vx::rt::Runtime rt(1, 1);
  auto job = rt.spawn_blocking_task([]() -> int { throw std::runtime_error("disk gone"); });
  std::promise<std::string> error;
  rt.await_task<int>(job, [&](vx::Result<int> r) { error.set_value(r ? "no error" : r.error().text); });
  auto f = error.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  // The error text is the fixed prefix, a colon and the exception's what().
  EXPECT_EQ(f.get(), std::string(vx::rt::kBlockingJobFailed) + ": disk gone");
}

TEST(Runtime, AwaitAfterTheJobEndedStillDelivers) {
  vx::rt::Runtime rt(1, 1);
  std::promise<void> ended;
  auto job = rt.spawn_blocking_task([&] { ended.set_value(); });
  ended.get_future().wait();
  std::this_thread::sleep_for(20ms);  // let the job record its result before the wait starts
  std::promise<bool> ok;
  rt.await_task<void>(job, [&](vx::Result<void> r) { ok.set_value(r.ok()); });
  auto f = ok.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST(Runtime, ProcessWideHandleIsOneInstance) {
  EXPECT_EQ(&vx::rt::async_runtime_handle(), &vx::rt::async_runtime_handle());
}

}  // namespace
