// A capability names the pages that may call (local, remote origins), the
// windows and web views they may call from, and the permissions they get.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/access_table.hpp"
#include "framework/acl/manifest.hpp"
#include "framework/core/result.hpp"

namespace vx::acl {

struct Capability {
  bool local = false;
  std::vector<std::string> remote;    // origin patterns, e.g. "https://*.example.com"
  std::vector<std::string> windows;   // window-label patterns
  std::vector<std::string> webviews;  // web-view-label patterns
  // "allow-x" for the application's manifest, "<manifest>:<permission or set>"
  // for the others, e.g. "core:window:default" or "core:default".
  std::vector<std::string> permissions;
};

// The access-table key of `command` from the manifest named `manifest`: the
// command itself for the application, "plugin:<group>|<command>" otherwise.
std::string command_key(std::string_view manifest, std::string_view command);

// Every allowed (denied) command of every granted permission gets one rule
// per context, local first, then each remote pattern in order.
Result<AccessTable> resolve_capability(const std::map<std::string, PermissionManifest>& manifests,
                                       const Capability& capability);

}  // namespace vx::acl
