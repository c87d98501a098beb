#include "config/capability.hpp"

#include <string>

#include "config/app_manifest.hpp"
#include "framework/acl/builtin_manifests.hpp"
#include "velto/build_settings.hpp"

namespace velto::config {

vx::acl::Capability app_capability() {
  vx::acl::Capability c;
  c.local = true;
  c.remote = {std::string("https://") + build::kServiceHost, std::string("https://") + build::kSecondHost,
              std::string("https://*.") + build::kServiceDomain};
  c.windows = {"main", "velto-battle-*", "private-*"};
  for (const vx::acl::GroupCommands& g : vx::acl::kBuiltinGroups)
    c.permissions.push_back(std::string(vx::acl::kCoreManifestName) + ":" + std::string(g.group) + ":" +
                            std::string(vx::acl::kDefaultSetName));
  for (std::string_view command : kAppCommands) c.permissions.push_back(vx::acl::allow_permission_id(command));
  return c;
}

}  // namespace velto::config
