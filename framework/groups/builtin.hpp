// The built-in command groups other than event, one constructor each.
#pragma once

#include "framework/groups/registry.hpp"

namespace vx::groups {

// The framework's own version, answered by app|framework_version.
inline constexpr const char* kFrameworkVersion = "0.1.0";

Group path_group();
Group window_group();
Group webview_group();
Group app_group();
Group resources_group();
Group image_group();
Group menu_group();

}  // namespace vx::groups
