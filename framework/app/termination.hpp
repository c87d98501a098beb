// Termination signals (SIGTERM, SIGINT, SIGHUP), seen on a thread of their
// own so that one that arrives while the event loop is busy is acted on at once.
#pragma once

#include <functional>

namespace vx {

// Starts the watch; `on_signal` runs on the watch's thread, for the first
// signal only (later ones are ignored: clean-up is already under way).
void watch_termination_signals(std::function<void(int signal)> on_signal);

// Ends the process the way `signal` would have without a handler.
[[noreturn]] void end_by_signal(int signal);

}  // namespace vx
