// The page's sign-in commands. State runs inline; the others are tasks whose
// lock, store and network work runs on the run time's blocking pool.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::signin_shell {

vx::CommandResult velto_signin_state(const vx::Invoke& call);
void velto_signin_mint(vx::Invoke&& call);
void velto_signin_share(vx::Invoke&& call);
void velto_signin_forget(vx::Invoke&& call);
void velto_signin_forget_here(vx::Invoke&& call);

}  // namespace velto::signin_shell
