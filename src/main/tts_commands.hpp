// Text-to-speech through the speech engine's command-line client.
#pragma once

#include "framework/ipc/invoke.hpp"

namespace velto::shell {

vx::CommandResult tts_available(const vx::Invoke& call);
vx::CommandResult tts_speak(const vx::Invoke& call);
vx::CommandResult tts_stop(const vx::Invoke& call);

}  // namespace velto::shell
