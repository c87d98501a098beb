// The framework's own page scripts with the invoke key written into them.
#pragma once

#include <string>

#include "framework/ipc/bridge.hpp"  // kRelayWorld

namespace vx::ipc {

// The page API (window.__VX_SHELL__), for the page's world.
std::string page_api_script(const std::string& key);
// The fallback channel's relay, for the framework's own script world.
std::string relay_script(const std::string& key);

inline constexpr const char* kMessageHandler = "vxipc";
inline constexpr const char* kIpcScheme = "vxipc";
inline constexpr const char* kKeyHeader = "Vx-Invoke-Key";
inline constexpr const char* kCallIdHeader = "Vx-Call-Id";

}  // namespace vx::ipc
