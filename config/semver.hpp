// Semantic Versioning 2.0.0 parsing for the application's version text.
#pragma once

#include <string_view>

#include "framework/app/context.hpp"
#include "framework/core/result.hpp"

namespace velto::config {

// "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META]"; numbers without leading
// zeros that fit 64 bits, identifiers of [0-9A-Za-z-], never empty.
vx::Result<vx::SemVer> parse_semver(std::string_view text);

}  // namespace velto::config
