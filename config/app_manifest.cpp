#include "config/app_manifest.hpp"

#include "framework/acl/builtin_manifests.hpp"

namespace velto::config {

vx::acl::PermissionManifest app_permission_manifest() {
  return vx::acl::command_manifest({}, kAppCommands, /*with_default_set=*/false);
}

}  // namespace velto::config
