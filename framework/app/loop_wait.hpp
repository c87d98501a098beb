// Asking the loop for an answer from another thread, with a bound on the wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/app/loop_queue.hpp"
#include "framework/core/result.hpp"

namespace vx {

namespace detail {

template <class T>
struct LoopSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<T>> answer;
  void set(Result<T> r) {
    std::lock_guard lock(mu);
    if (!answer) answer.emplace(std::move(r));
    cv.notify_all();
  }
};

template <class T>
struct LoopSlotGuard {
  std::shared_ptr<LoopSlot<T>> slot;
  std::function<Error()> if_dropped;
  ~LoopSlotGuard() { slot->set(if_dropped()); }
};

}  // namespace detail

// The answer an operation on the loop gives, once. When every copy is gone
// unanswered (the loop dropped the operation, or a queue it waited in), the
// waiter gets `if_dropped()` instead.
template <class T>
class LoopAnswer {
 public:
  explicit LoopAnswer(std::shared_ptr<detail::LoopSlotGuard<T>> guard) : guard_(std::move(guard)) {}
  void operator()(Result<T> r) const { guard_->slot->set(std::move(r)); }

 private:
  std::shared_ptr<detail::LoopSlotGuard<T>> guard_;
};

// Runs `op(answer)` on the loop (at once when called there) and waits at most
// `limit` for its answer; `if_late` is the error when the limit passes.
template <class T, class Op>
Result<T> wait_on_loop(LoopQueue& queue, std::chrono::milliseconds limit, const char* if_late,
                       // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below
                       std::function<Error()> if_dropped, Op op) {
  auto slot = std::make_shared<detail::LoopSlot<T>>();
  auto guard = std::make_shared<detail::LoopSlotGuard<T>>();
  guard->slot = slot;
  guard->if_dropped = std::move(if_dropped);
  bool queued = queue.run_or_post(
      [op = std::move(op), answer = LoopAnswer<T>(std::move(guard))]() mutable { op(std::move(answer)); });
  if (!queued) return Error{kLoopEnded};
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->answer.has_value(); })) return Error{if_late};
  return std::move(*slot->answer);
}

}  // namespace vx
