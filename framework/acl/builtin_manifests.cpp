#include "framework/acl/builtin_manifests.hpp"

namespace vx::acl {
namespace {

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

void add_command(PermissionManifest& manifest, std::string_view command) {
  std::string allow = allow_permission_id(command);
  std::string deny = deny_permission_id(command);
  manifest.permissions[allow] = CommandPermission{allow, {std::string(command)}, {}};
  manifest.permissions[deny] = CommandPermission{deny, {}, {std::string(command)}};
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return permission_id("allow-", command); }
std::string deny_permission_id(std::string_view command) { return permission_id("deny-", command); }

PermissionManifest command_manifest(std::span<const std::string_view> default_set,
                                    std::span<const std::string_view> others, bool with_default_set) {
  PermissionManifest manifest;
  for (std::string_view command : default_set) add_command(manifest, command);
  for (std::string_view command : others) add_command(manifest, command);
  if (with_default_set) {
    PermissionSet set{std::string(kDefaultSetName), "", {}};
    for (std::string_view command : default_set) set.permissions.push_back(allow_permission_id(command));
    manifest.default_set = std::move(set);
  }
  return manifest;
}

std::map<std::string, PermissionManifest> builtin_manifests() {
  std::map<std::string, PermissionManifest> manifests;
  PermissionManifest core;
  core.default_set = PermissionSet{std::string(kDefaultSetName), "", {}};
  for (const GroupCommands& g : kBuiltinGroups) {
    std::string name = std::string(kCoreManifestName) + ":" + std::string(g.group);
    core.default_set->permissions.push_back(name + ":" + std::string(kDefaultSetName));
    manifests.emplace(std::move(name), command_manifest(g.default_set, g.others, true));
  }
  manifests.emplace(std::string(kCoreManifestName), std::move(core));
  return manifests;
}

}  // namespace vx::acl
