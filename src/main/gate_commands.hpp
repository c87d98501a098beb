// App-ready, the gate that shows the panel's window, and further instances.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::shell {

vx::CommandResult velto_app_ready(const vx::Invoke& call);
vx::CommandResult velto_gate_show(const vx::Invoke& call);  // also velto_gate_open
vx::CommandResult velto_open_app_window(const vx::Invoke& call);

}  // namespace velto::shell
