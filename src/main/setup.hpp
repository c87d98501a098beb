// The application's one-time initialisation on the loop thread: state, the
// sign-in hand-off, the main window with its script and web-view hooks, and
// the signed-out-elsewhere watchers.
#pragma once

#include "framework/app/app.hpp"
#include "src/main/startup.hpp"

namespace velto::shell {

vx::Result<void> app_setup(const vx::AppHandle& app, SetupInputs inputs);

// The desktop bridge page script, embedded at build time.
std::string_view desktop_bridge_script();

}  // namespace velto::shell
