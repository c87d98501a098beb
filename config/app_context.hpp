// The application's compiled-in context: identity, icon, local page,
// permission manifests and the resolved access table.
#pragma once

#include <string_view>

#include "framework/acl/capability.hpp"
#include "framework/app/context.hpp"
#include "framework/core/result.hpp"

namespace velto::config {

inline constexpr std::string_view kProductName = "Velto-logs";
inline constexpr std::string_view kVersionText = "1.0.0";
inline constexpr std::string_view kAuthors = "Velto";
inline constexpr std::string_view kDescription = "Velto desktop standalone \u2014 logs";
inline constexpr std::string_view kPackageName = "velto_logs";
inline constexpr std::string_view kIdentifier = "io.velto.desktop.logs";
inline constexpr unsigned kWindowIconSize = 32;

// The local pages: "/index.html" only, stored Brotli-compressed.
vx::AssetTable embedded_asset_table();

// The context from its parts; fails when the version or a pattern is bad.
vx::Result<vx::AppContext> build_app_context(vx::AssetTable assets, std::string_view version_text,
                                             const vx::acl::Capability& capability);

// The one context of this process. Ends the process with a message on stderr
// if the compiled-in data cannot be built.
vx::AppContext generate_app_context(vx::AssetTable assets);

// Ends the process on a failed build, before any window exists.
vx::AppContext context_or_die(vx::Result<vx::AppContext> built);

}  // namespace velto::config
