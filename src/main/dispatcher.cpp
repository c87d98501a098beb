/*
 * Routes a page's command by name to its handler. app_invoke_handler searches kCommands, then runs
 * the body at once or hands the call to a task on the async runtime, both under run_guarded so
 * that an exception still becomes an answer. The result says only whether the name was known, not
 * whether the command succeeded.
 */
#include "src/main/dispatcher.hpp"

#include <memory>
#include <string_view>

#include "framework/app/runtime.hpp"
#include "src/main/gate_commands.hpp"
#include "src/main/tts_commands.hpp"
#include "src/main/update_commands.hpp"
#include "src/main/window_commands.hpp"
#include "src/signin/signin_commands.hpp"

namespace velto::shell {
namespace {

// Inline keeps the caller waiting until the body returns; Task does not.
enum class Runs { Inline, Task };
using Body = void (*)(vx::Invoke&&);

// Adapts a command that returns its result; a body listed without it takes the whole call and has
// no return value to resolve from.
template <vx::CommandResult (*Command)(const vx::Invoke&)>
void answer(vx::Invoke&& call) {
  call.resolver.resolve(Command(call));
}

struct Entry {
  std::string_view name;
  Runs runs;
  Body body;
};

namespace signin = velto::signin_shell;

constexpr Entry kCommands[] = {
    {"tts_available", Runs::Inline, answer<tts_available>},
    {"tts_speak", Runs::Inline, answer<tts_speak>},
    {"tts_stop", Runs::Inline, answer<tts_stop>},
    {"velto_app_ready", Runs::Inline, answer<velto_app_ready>},
    {"velto_gate_open", Runs::Inline, answer<velto_gate_show>},
    {"velto_gate_show", Runs::Inline, answer<velto_gate_show>},
    {"velto_open_app_window", Runs::Inline, answer<velto_open_app_window>},
    {"velto_window_ctl", Runs::Task, answer<velto_window_ctl>},
    {"velto_open_window", Runs::Task, answer<velto_open_window>},
    {"velto_signin_state", Runs::Inline, answer<signin::velto_signin_state>},
    {"velto_signin_mint", Runs::Task, signin::velto_signin_mint},
    {"velto_signin_share", Runs::Task, signin::velto_signin_share},
    {"velto_signin_forget", Runs::Task, signin::velto_signin_forget},
    {"velto_signin_forget_here", Runs::Task, signin::velto_signin_forget_here},
    {"velto_update_begin", Runs::Inline, answer<velto_update_begin>},
    {"velto_update_chunk", Runs::Inline, answer<velto_update_chunk>},
    {"velto_update_install", Runs::Inline, answer<velto_update_install>},
};

// A command that throws still answers its call, with the exception's text.
void run_guarded(Body body, vx::Invoke&& call) {
  // Copied first, because the body takes the call away and the resolver is still needed if it
  // throws.
  const vx::Resolver resolver = call.resolver;
  vx::answer_throws(resolver, [&] { body(std::move(call)); });
}

}  // namespace

bool app_invoke_handler(vx::Invoke&& call) {
  for (const Entry& entry : kCommands) {
    if (entry.name != call.command) continue;
    if (entry.runs == Runs::Inline) {
      run_guarded(entry.body, std::move(call));
    } else {
      // The task owns the call; its answer, argument errors included, comes after we return.
      auto owned = std::make_shared<vx::Invoke>(std::move(call));
      bool queued =
          vx::rt::async_runtime_handle().spawn([owned, body = entry.body] { run_guarded(body, std::move(*owned)); });
      // A refused task never ran, so the call is still whole and can be answered here.
      if (!queued) owned->resolver.resolve(vx::CommandResult::error("the command's task could not be started"));
    }
    return true;
  }
  // The call has not been moved from, so the caller can still use it.
  return false;
}

}  // namespace velto::shell
