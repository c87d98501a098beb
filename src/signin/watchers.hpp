// The signed-out-elsewhere watchers of the main window: a thread that looks
// at the marker every 1.5 s, and the window's focus-gained event.
#pragma once

#include <string>

#include "framework/window/window.hpp"

namespace velto::signin_shell {

// Acts on a marker larger than the one already seen; false once the window is gone.
bool check_signed_out_elsewhere(const vx::WindowHandle& window, const std::string& start_address);

void start_signin_watchers(const vx::WindowHandle& main_window, const std::string& start_address);

}  // namespace velto::signin_shell
