// Building and running the application: every framework room is set up
// here, before the application's setup hook runs.
#pragma once

#include <functional>
#include <string>

#include "framework/app/app.hpp"
#include "framework/app/context.hpp"
#include "framework/core/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx {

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
  // where work that blocks the loop is told to give up. A loop that has still
  // not ended 5 s after the hook returned ends with the process, by the signal.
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
