// Delivery of framework events to page listeners.
#pragma once

#include <optional>
#include <string>

#include "framework/app/app.hpp"
#include "framework/events/listeners.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx {

// Framework events, delivered to the page listeners of every window / one window.
Result<void> emit(const AppHandle& app, const std::string& event, const Json& payload);
Result<void> emit_to(const AppHandle& app, const std::string& label, const std::string& event, const Json& payload);

}  // namespace vx

namespace vx::events {

// Evaluates the dispatch call in the framework's own script world of every
// window (or only `target`) that listens for `event`. Safe from any thread.
Result<void> deliver(const AppHandle& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload);

// The script, for the framework's own world, that hands one event to the
// page API of document `doc`, and to no other document.
std::string dispatch_script(const std::string& doc, const std::string& event, const Json& payload);

// The application's page listeners.
ListenerRegistry& listeners(const AppHandle& app);

// Loop thread, before the first window: drops a closed window's listeners,
// and gives each window the framework's drop handling unless it opts out.
void install_events(const AppHandle& app);

}  // namespace vx::events
