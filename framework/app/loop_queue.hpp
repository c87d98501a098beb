// The one path from any thread to the event loop: a FIFO of closures that the
// loop runs in the order in which they were posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace vx {

inline constexpr const char* kLoopEnded = "the event loop has ended";

class LoopQueue {
 public:
  using Op = std::function<void()>;

  // `context` is the loop's main context; the calling thread is the loop's thread.
  explicit LoopQueue(GMainContext* context);
  ~LoopQueue();
  LoopQueue(const LoopQueue&) = delete;
  LoopQueue& operator=(const LoopQueue&) = delete;

  // On the loop thread, runs what is queued and then `op`, before returning;
  // elsewhere queues `op`. False once the loop has ended (`op` is dropped).
  bool run_or_post(Op op);
  // Always queues, even on the loop thread.
  bool post(Op op);
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
  bool closed() const;

  // Ends the queue: later posts fail, and queued ops are dropped (their
  // captures released, which is how waiters learn that no answer will come).
  void close();

  // Runs everything queued so far (loop thread only).
  void drain();

 private:
  static int on_idle(void* self);
  mutable std::mutex mu_;
  std::deque<Op> ops_;
  bool scheduled_ = false;
  GSource* source_ = nullptr;  // the pending idle source, owned while scheduled
  bool closed_ = false;
  GMainContext* context_;
  std::thread::id loop_thread_;
};

}  // namespace vx
