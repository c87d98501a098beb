// The application's own commands as the access machinery knows them.
#pragma once

#include <array>
#include <string_view>

#include "framework/acl/manifest.hpp"

namespace velto::config {

// Every command a page may ever be allowed to call, in identifier order. The
// last three are declared and granted but have no handler.
inline constexpr std::array<std::string_view, 20> kAppCommands = {"tts_available",
                                                                  "tts_speak",
                                                                  "tts_stop",
                                                                  "velto_app_ready",
                                                                  "velto_gate_open",
                                                                  "velto_gate_show",
                                                                  "velto_open_app_window",
                                                                  "velto_open_window",
                                                                  "velto_signin_forget",
                                                                  "velto_signin_forget_here",
                                                                  "velto_signin_mint",
                                                                  "velto_signin_share",
                                                                  "velto_signin_state",
                                                                  "velto_update_begin",
                                                                  "velto_update_chunk",
                                                                  "velto_update_install",
                                                                  "velto_window_ctl",
                                                                  "vrel_devtools",
                                                                  "vrel_private_window",
                                                                  "vrel_set_options"};

// An allow- and a deny- permission per command and no default set, so a
// capability has to name each command it grants.
vx::acl::PermissionManifest app_permission_manifest();

}  // namespace velto::config
