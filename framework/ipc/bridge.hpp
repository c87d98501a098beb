// The page bridge of one application: the page API in every web view, the
// two channels of page calls, and where the calls go.
#pragma once

#include <functional>
#include <string>

#include "framework/app/app.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx::ipc {

// The framework's own script world: the fallback channel's relay runs there,
// and events are handed to the page from there.
inline constexpr const char* kRelayWorld = "vx-ipc";

// The internal channel-data group, whose fetch command needs no grant.
inline constexpr const char* kChannelGroup = "__vx_channel__";
inline constexpr const char* kChannelFetchKey = "plugin:__vx_channel__|fetch";

// Loop thread, after the web context exists and before the first window.
void install_bridge(const AppHandle& app, const std::string& key, InvokeHandler handler);

// Where "plugin:" calls go once they passed the access check.
void route_groups(const AppHandle& app, std::function<void(Invoke&&)> dispatch);

}  // namespace vx::ipc
