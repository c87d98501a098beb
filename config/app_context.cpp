#include "config/app_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/app_manifest.hpp"
#include "config/capability.hpp"
#include "config/semver.hpp"
#include "framework/acl/builtin_manifests.hpp"

namespace vx::embedded {
extern const std::string_view kDefaultWindowIconRgba;
}

namespace velto::config {
namespace {

vx::Result<vx::Icon> default_window_icon() {
  std::string_view pixels = vx::embedded::kDefaultWindowIconRgba;
  if (pixels.size() != size_t{kWindowIconSize} * kWindowIconSize * 4)
    return vx::Error{"default window icon has " + std::to_string(pixels.size()) + " bytes"};
  vx::Icon icon;
  icon.width = kWindowIconSize;
  icon.height = kWindowIconSize;
  icon.rgba.assign(pixels.begin(), pixels.end());
  return icon;
}

}  // namespace

vx::Result<vx::AppContext> build_app_context(vx::AssetTable assets, std::string_view version_text,
                                             const vx::acl::Capability& capability) {
  vx::AppContext ctx;
  ctx.assets = std::move(assets);

  auto version = parse_semver(version_text);
  if (!version) return version.error();
  ctx.identity = vx::Identity{std::string(kProductName), std::move(version.value()), std::string(version_text),
                              std::string(kIdentifier),  std::string(kAuthors),      std::string(kDescription),
                              std::string(kPackageName)};

  ctx.manifests.emplace(vx::acl::kAppManifestName, app_permission_manifest());
  ctx.manifests.merge(vx::acl::builtin_manifests());

  auto table = vx::acl::resolve_capability(ctx.manifests, capability);
  if (!table) return table.error();
  ctx.access_table = std::move(table.value());

  auto icon = default_window_icon();
  if (!icon) return icon.error();
  ctx.default_window_icon = std::move(icon.value());
  ctx.global_script = true;
  return ctx;
}

vx::AppContext context_or_die(vx::Result<vx::AppContext> built) {
  if (!built) {
    std::fprintf(stderr, "internal error: cannot build the application context: %s\n", built.error().text.c_str());
    std::abort();
  }
  return std::move(built).value();
}

vx::AppContext generate_app_context(vx::AssetTable assets) {
  return context_or_die(build_app_context(std::move(assets), kVersionText, app_capability()));
}

}  // namespace velto::config
