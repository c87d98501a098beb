// The async run time: a pool of task threads and a pool for blocking work.
// A task waits for blocking work through a continuation, so the wait never
// holds a task thread.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/core/result.hpp"

typedef struct _GThreadPool GThreadPool;

namespace vx::rt {

inline constexpr const char* kBlockingJobFailed = "blocking job failed";

namespace detail {
template <class T>
struct BlockingState {
  std::mutex mu;
  std::optional<Result<T>> result;
  std::function<void(Result<T>)> continuation;
};
}  // namespace detail

// The pending result of one blocking job.
template <class T>
class BlockingTask {
 public:
  explicit BlockingTask(std::shared_ptr<detail::BlockingState<T>> s) : state_(std::move(s)) {}
  const std::shared_ptr<detail::BlockingState<T>>& state() const { return state_; }

 private:
  std::shared_ptr<detail::BlockingState<T>> state_;
};

class Runtime {
 public:
  Runtime(unsigned task_threads, unsigned blocking_threads);
  ~Runtime();  // waits for queued work
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a task thread; false when it cannot be queued.
  bool spawn(std::function<void()> task);

  // Runs `fn` on the blocking pool. A job that throws, or that cannot be
  // queued, ends with an error.
  template <class F, class T = std::invoke_result_t<F>>
  BlockingTask<T> spawn_blocking_task(F fn);

  // Calls `continuation` on a task thread once the job has ended.
  template <class T>
  void await_task(const BlockingTask<T>& task, std::function<void(Result<T>)> continuation);

 private:
  bool push_blocking(std::function<void()> job);
  template <class T>
  void finish(const std::shared_ptr<detail::BlockingState<T>>& s, Result<T> r);
  template <class T>
  void deliver(std::function<void(Result<T>)> continuation, Result<T> r);

  std::atomic<GThreadPool*> tasks_{nullptr};
  std::atomic<GThreadPool*> blocking_{nullptr};
};

// The process-wide run time, created on first use and kept until the process ends.
Runtime& async_runtime_handle();

template <class F, class T>
BlockingTask<T> Runtime::spawn_blocking_task(F fn) {
  auto s = std::make_shared<detail::BlockingState<T>>();
  bool queued = push_blocking([this, s, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        finish<T>(s, Result<void>());
      } else {
        finish<T>(s, Result<T>(fn()));
      }
    } catch (const std::exception& e) {
      finish<T>(s, Error{std::string(kBlockingJobFailed) + ": " + e.what()});
    } catch (...) {
      finish<T>(s, Error{kBlockingJobFailed});
    }
  });
  if (!queued) finish<T>(s, Error{std::string(kBlockingJobFailed) + ": cannot be queued"});
  return BlockingTask<T>(std::move(s));
}

template <class T>
void Runtime::await_task(const BlockingTask<T>& task, std::function<void(Result<T>)> continuation) {
  auto& s = task.state();
  std::unique_lock lock(s->mu);
  if (s->result) {
    Result<T> r = std::move(*s->result);
    s->result.reset();
    lock.unlock();
    deliver<T>(std::move(continuation), std::move(r));
    return;
  }
  s->continuation = std::move(continuation);
}

template <class T>
void Runtime::finish(const std::shared_ptr<detail::BlockingState<T>>& s, Result<T> r) {
  std::unique_lock lock(s->mu);
  if (!s->continuation) {
    s->result.emplace(std::move(r));
    return;
  }
  auto c = std::move(s->continuation);
  s->continuation = nullptr;
  lock.unlock();
  deliver<T>(std::move(c), std::move(r));
}

template <class T>
void Runtime::deliver(std::function<void(Result<T>)> continuation, Result<T> r) {
  auto shared = std::make_shared<Result<T>>(std::move(r));
  auto run = [continuation, shared]() { continuation(std::move(*shared)); };
  // A run time that no longer takes tasks still owes the waiter its answer.
  if (!spawn(run)) run();
}

}  // namespace vx::rt
