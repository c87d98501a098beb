// The running application: identity, managed state, the event loop and exit
// requests from any thread. The builder that starts it is framework/launch/.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "framework/app/context.hpp"
#include "framework/app/loop_queue.hpp"
#include "framework/core/result.hpp"

namespace vx {

class AppHandle {
 public:
  struct Impl;
  explicit AppHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  // An application whose loop runs on `loop_context`, with the calling thread as its loop thread.
  static AppHandle create(AppContext context, GMainContext* loop_context);

  const AppContext& context() const;

  // Managed state keyed by type. manage() keeps the first value of a type.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // Asks the loop to end with `code`; fails when the loop is gone.
  Result<void> request_exit(int code) const;
  // The framework's end-of-run clean-up, for a process that ends without its loop.
  void shutdown_cleanup() const;
  // True once a termination signal has come: the loop is about to end.
  bool terminating() const;

  // What the framework's rooms build on.
  const std::shared_ptr<LoopQueue>& loop_queue() const;
  bool loop_ended() const;
  // Loop thread: runs the loop until it is asked to end; returns the exit code asked for.
  int run_loop() const;
  void quit_loop() const;
  // Runs during the clean-up, after the loop queue has closed, in the order added.
  void at_cleanup(std::function<void()> fn) const;
  // Starts the watch for termination signals: on the first one `hook` runs
  // (on the watch's thread, the loop possibly busy), then the loop is asked to end.
  void watch_termination(std::function<void(int signal)> hook) const;
  // After the loop: the termination signal that ended it, once its hook has
  // returned; 0 when none came.
  int termination_signal() const;
  // The state one framework room keeps per application, made on first use.
  template <class T>
  T& part() const {
    return *std::static_pointer_cast<T>(
        part_any(typeid(T), [] { return std::static_pointer_cast<void>(std::make_shared<T>()); }));
  }

  // A reference that does not keep the application alive.
  class Weak {
   public:
    Weak() = default;
    std::shared_ptr<AppHandle> lock() const;

   private:
    friend class AppHandle;
    std::weak_ptr<Impl> impl_;
  };
  Weak weak() const;

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<void> part_any(std::type_index type, std::shared_ptr<void> (*make)()) const;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vx
