#include "framework/app/runtime.hpp"

#include <algorithm>
#include <thread>

#include <glib.h>

namespace vx::rt {
namespace {

using Job = std::function<void()>;

void run_job(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  try {
    (*job)();
  } catch (...) {
    // A task's failure must not take the pool thread (or the process) with it.
  }
}

GThreadPool* make_pool(unsigned threads) {
  return g_thread_pool_new(run_job, nullptr, static_cast<gint>(std::max(1u, threads)), FALSE, nullptr);
}

bool push(GThreadPool* pool, Job job) {
  if (!pool) return false;
  auto* boxed = new Job(std::move(job));
  GError* err = nullptr;
  if (!g_thread_pool_push(pool, boxed, &err)) {
    if (err) g_error_free(err);
    delete boxed;
    return false;
  }
  return true;
}

}  // namespace

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : tasks_(make_pool(task_threads)), blocking_(make_pool(blocking_threads)) {}

Runtime::~Runtime() {
  // Blocking jobs post their continuations to the task pool: drain them first.
  if (GThreadPool* b = blocking_.exchange(nullptr)) g_thread_pool_free(b, FALSE, TRUE);
  if (GThreadPool* t = tasks_.exchange(nullptr)) g_thread_pool_free(t, FALSE, TRUE);
}

bool Runtime::spawn(std::function<void()> task) { return push(tasks_.load(), std::move(task)); }

bool Runtime::push_blocking(std::function<void()> job) { return push(blocking_.load(), std::move(job)); }

Runtime& async_runtime_handle() {
  // Never destroyed: detached work may still run while the process ends.
  static Runtime* rt = [] {
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    return new Runtime(n, 64);
  }();
  return *rt;
}

}  // namespace vx::rt
