// The application's command dispatcher: the seventeen page commands by name,
// run inline on the loop thread or as tasks on the async run time.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::shell {

// True for the seventeen names, whatever then happens to the call.
bool app_invoke_handler(vx::Invoke&& call);

}  // namespace velto::shell
