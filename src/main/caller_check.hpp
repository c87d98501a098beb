// The trusted-caller check: the main window showing a page of the panel host.
#pragma once

#include "framework/window/window.hpp"

namespace velto::shell {

bool is_main_panel_window(const vx::WindowHandle& window);

}  // namespace velto::shell
