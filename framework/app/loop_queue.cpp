#include "framework/app/loop_queue.hpp"

#include <glib.h>

namespace vx {

LoopQueue::LoopQueue(GMainContext* context)
    : context_(g_main_context_ref(context)), loop_thread_(std::this_thread::get_id()) {}

LoopQueue::~LoopQueue() {
  close();
  std::lock_guard lock(mu_);
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  g_main_context_unref(context_);
}

bool LoopQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool LoopQueue::post(Op op) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  ops_.push_back(std::move(op));
  if (!scheduled_) {
    scheduled_ = true;
    source_ = g_idle_source_new();
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_callback(source_, &LoopQueue::on_idle, this, nullptr);
    g_source_attach(source_, context_);
  }
  return true;
}

bool LoopQueue::run_or_post(Op op) {
  if (!on_loop_thread()) return post(std::move(op));
  if (closed()) return false;
  drain();
  op();
  return true;
}

void LoopQueue::drain() {
  for (;;) {
    Op op;
    {
      std::lock_guard lock(mu_);
      if (ops_.empty()) return;
      op = std::move(ops_.front());
      ops_.pop_front();
    }
    op();
  }
}

int LoopQueue::on_idle(void* self) {
  auto* q = static_cast<LoopQueue*>(self);
  {
    std::lock_guard lock(q->mu_);
    q->scheduled_ = false;
    g_source_unref(q->source_);
    q->source_ = nullptr;
  }
  q->drain();
  return G_SOURCE_REMOVE;
}

void LoopQueue::close() {
  std::deque<Op> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(ops_);
  }
  // Destroyed outside the lock: a capture's destructor may post or wake a waiter.
}

}  // namespace vx
