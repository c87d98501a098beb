// The start-up hand-off: the address the main window opens first, and the
// switch that turns the shared sign-in off in a running shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace velto::signin_shell {

// Off only when VELTO_SHARED_SIGNIN, trimmed, is exactly "0"; read at every use.
bool shared_signin_enabled();

// The signed-out marker value this process has already acted on.
extern std::atomic<int64_t> LAST_SEEN_SIGNED_OUT;

// One "[velto-signin] MESSAGE" line on standard error.
void signin_log(const std::string& message);

std::string signin_start_handoff(const std::string& start_address);

}  // namespace velto::signin_shell
