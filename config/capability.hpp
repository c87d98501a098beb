// The application's one capability: which pages, in which windows, may call
// which commands. Only its resolved table is kept at run time.
#pragma once

#include "framework/acl/capability.hpp"

namespace velto::config {

vx::acl::Capability app_capability();

}  // namespace velto::config
