#include "framework/app/app.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include <glib.h>

#include "framework/app/app_impl.hpp"
#include "framework/app/termination.hpp"

namespace vx {
namespace {

// How long the loop has, once a termination signal's hook has run, to end.
constexpr std::chrono::seconds kLoopEndGrace{5};

}  // namespace

AppHandle AppHandle::create(AppContext context, GMainContext* loop_context) {
  auto impl = std::make_shared<Impl>();
  impl->ctx = std::move(context);
  impl->queue = std::make_shared<LoopQueue>(loop_context);
  impl->loop = g_main_loop_new(loop_context, FALSE);
  return AppHandle(std::move(impl));
}

const AppContext& AppHandle::context() const { return impl_->ctx; }

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(impl_->state_mu);
  return impl_->states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(impl_->state_mu);
  auto it = impl_->states.find(type);
  return it == impl_->states.end() ? nullptr : it->second;
}

std::shared_ptr<void> AppHandle::part_any(std::type_index type, std::shared_ptr<void> (*make)()) const {
  std::lock_guard lock(impl_->state_mu);
  auto& slot = impl_->parts[type];
  if (!slot) slot = make();
  return slot;
}

const std::shared_ptr<LoopQueue>& AppHandle::loop_queue() const { return impl_->queue; }
bool AppHandle::loop_ended() const { return impl_->loop_ended; }

int AppHandle::run_loop() const {
  g_main_loop_run(impl_->loop);
  return impl_->exit_code.load();
}

void AppHandle::quit_loop() const {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void AppHandle::at_cleanup(std::function<void()> fn) const {
  std::lock_guard lock(impl_->state_mu);
  impl_->cleanups.push_back(std::move(fn));
}

std::shared_ptr<AppHandle> AppHandle::Weak::lock() const {
  auto impl = impl_.lock();
  return impl ? std::make_shared<AppHandle>(std::move(impl)) : nullptr;
}

AppHandle::Weak AppHandle::weak() const {
  Weak w;
  w.impl_ = impl_;
  return w;
}

Result<void> AppHandle::request_exit(int code) const {
  // Queued like every other request, so what was asked before still happens.
  bool queued = impl_->queue->post([self = *this, code]() {
    self.impl_->exit_code = code;
    self.quit_loop();
  });
  if (!queued || impl_->loop_ended) return Error{kLoopEnded};
  return {};
}

void AppHandle::shutdown_cleanup() const {
  auto impl = impl_;
  std::call_once(impl->cleanup_once, [&]() {
    impl->loop_ended = true;
    // Releases every waiter on the loop with a failure.
    impl->queue->close();
    std::vector<std::function<void()>> cleanups;
    {
      std::lock_guard lock(impl->state_mu);
      cleanups = impl->cleanups;
    }
    for (const auto& fn : cleanups) fn();
    std::fflush(stdout);
    std::fflush(stderr);
  });
}

bool AppHandle::terminating() const { return impl_->termination_signal.load() != 0; }

void AppHandle::watch_termination(std::function<void(int signal)> hook) const {
  watch_termination_signals([impl = impl_, hook = std::move(hook)](int signal) {
    impl->termination_signal = signal;
    if (hook) hook(signal);
    impl->termination_handled = true;
    impl->termination_handled.notify_all();
    // Queued like an exit request; it runs once the loop is free again.
    (void)impl->queue->post([self = AppHandle(impl)]() { self.quit_loop(); });
    // A loop that stays blocked (on a prompt that nobody answers, say) must
    // not keep the process from ending as the signal asks.
    const auto until = std::chrono::steady_clock::now() + kLoopEndGrace;
    while (!impl->loop_ended && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!impl->loop_ended) end_by_signal(signal);
  });
}

int AppHandle::termination_signal() const {
  const int signal = impl_->termination_signal.load();
  // A loop that ended otherwise while the hook ran still waits for it.
  if (signal != 0) impl_->termination_handled.wait(false);
  return signal;
}

}  // namespace vx
