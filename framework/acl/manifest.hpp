// The shape of every permission manifest: the application's and the framework's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::acl {

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

// The reserved manifest name of the application's own commands.
inline constexpr const char* kAppManifestName = "__app__";

}  // namespace vx::acl
