// Delivery of framework events to page listeners.
#pragma once

#include <optional>
#include <string>

#include "framework/app/app_impl.hpp"

namespace vx::events {

// Evaluates the dispatch call in the page world of every window (or only
// `target`) that listens for `event`. Safe from any thread.
Result<void> deliver(AppHandle::Impl& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload);

// The page-world script that hands one event to the page API's listeners.
std::string dispatch_script(const std::string& event, const Json& payload);

}  // namespace vx::events
