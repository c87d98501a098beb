// The application: builder, invoke key, managed state, the GTK event loop,
// setup hook and exit requests from any thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "framework/app/context.hpp"
#include "framework/core/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/window/window.hpp"

namespace vx {

class AppHandle {
 public:
  struct Impl;
  explicit AppHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  const AppContext& context() const;

  // Managed state keyed by type. manage() keeps the first value of a type.
  template <class T>
  bool manage(std::shared_ptr<T> value) const { return manage_any(typeid(T), std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(state_any(typeid(T))); }

  std::optional<WindowHandle> find_window(const std::string& label) const;
  std::vector<WindowHandle> windows() const;

  // Framework events, delivered to the page listeners of every window / one window.
  Result<void> emit(const std::string& event, const Json& payload) const;
  Result<void> emit_to(const std::string& label, const std::string& event, const Json& payload) const;

  // Asks the loop to end with `code`; fails when the loop is gone.
  Result<void> request_exit(int code) const;
  // The framework's end-of-run clean-up, for a process that ends without its loop.
  void shutdown_cleanup() const;
  // True once a termination signal has come: the loop is about to end.
  bool terminating() const;

  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<Impl> impl_;
};

class AppBuilder {
 public:
  using SetupHook = std::function<Result<void>(const AppHandle&)>;
  using TerminationHook = std::function<void(int signal)>;

  // Makes the per-process invoke key; a failing random source is fatal.
  AppBuilder();
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  // On SIGTERM, SIGINT or SIGHUP the application ends the loop the normal way
  // and then ends by that signal. `hook` runs first, on a thread of its own
  // and possibly while the loop is still busy (in the setup step, say): it is
  // where work that blocks the loop is told to give up.
  AppBuilder& on_termination_signal(TerminationHook hook);

  // Initialises GTK, registers the built-in groups, runs the loop on this
  // thread and ends the process with the loop's exit code (or by the
  // termination signal that ended the loop). Returns only when the
  // application cannot be built, with the reason, for the caller to report.
  [[nodiscard]] Error run(AppContext context) &&;

  const std::string& invoke_key() const { return key_; }

 private:
  std::string key_;
  InvokeHandler handler_;
  SetupHook setup_;
  TerminationHook termination_;
};

}  // namespace vx
