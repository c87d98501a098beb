// The page's window commands: control of the calling window, and secondary
// panel windows on the panel host.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::shell {

vx::CommandResult velto_window_ctl(const vx::Invoke& call);
vx::CommandResult velto_open_window(const vx::Invoke& call);

}  // namespace velto::shell
