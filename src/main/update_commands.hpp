// Self-update: an installer received in Base64 chunks, checked and started,
// after which the shell ends itself so the installer can replace it.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::shell {

vx::CommandResult velto_update_begin(const vx::Invoke& call);
vx::CommandResult velto_update_chunk(const vx::Invoke& call);
vx::CommandResult velto_update_install(const vx::Invoke& call);

}  // namespace velto::shell
