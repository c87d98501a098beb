// Delivery of framework events to page listeners.
#pragma once

#include <optional>
#include <string>

#include "framework/app/app_impl.hpp"

namespace vx::events {

// Evaluates the dispatch call in the framework's own script world of every
// window (or only `target`) that listens for `event`. Safe from any thread.
Result<void> deliver(AppHandle::Impl& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload);

// The script, for the framework's own world, that hands one event to the
// page API of document `doc`, and to no other document.
std::string dispatch_script(const std::string& doc, const std::string& event, const Json& payload);

}  // namespace vx::events
