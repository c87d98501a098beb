#include "src/main/tts_commands.hpp"

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/command_args.hpp"
#include "src/main/speech_command.hpp"

namespace velto::shell {
namespace {

constexpr const char* kClient = "spd-say";

// Touched only on the loop thread, where the speech commands run.
struct {
  bool done = false;
  bool available = false;
} TTS_PROBE;

std::vector<char*> to_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to completion; whether it ended with status 0.
bool run_process_status(std::vector<std::string> args, GSpawnFlags flags) {
  auto argv = to_argv(args);
  int status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(flags | G_SPAWN_SEARCH_PATH), nullptr,
                    nullptr, nullptr, nullptr, &status, &error)) {
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

bool spd_say_available() {
  return run_process_status({"which", kClient},
                            static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                                     G_SPAWN_CHILD_INHERITS_STDIN));
}

void cancel_speech() { (void)run_process_status({kClient, "-C"}, G_SPAWN_CHILD_INHERITS_STDIN); }

}  // namespace

vx::CommandResult tts_available(const vx::Invoke&) {
  if (!TTS_PROBE.done) {
    TTS_PROBE.available = spd_say_available();
    TTS_PROBE.done = true;
  }
  return vx::CommandResult::value(TTS_PROBE.available);
}

vx::CommandResult tts_stop(const vx::Invoke&) {
  if (spd_say_available()) cancel_speech();
  return vx::CommandResult::null();
}

vx::CommandResult tts_speak(const vx::Invoke& call) {
  auto text = vx::args::text(call, "text");
  if (!text) return vx::CommandResult::error(text.error().text);
  auto lang = vx::args::opt_text(call, "lang");
  if (!lang) return vx::CommandResult::error(lang.error().text);
  auto rate = vx::args::opt_f32(call, "rate");
  if (!rate) return vx::CommandResult::error(rate.error().text);

  if (!spd_say_available()) return vx::CommandResult::error("no tts backend");
  std::string cut = cut_to_scalars(text.value(), kMaxSpeechChars);
  if (is_blank(cut)) return vx::CommandResult::null();
  cancel_speech();

  std::vector<std::string> args = speak_argv(cut, lang.value(), rate.value().value_or(1.0f));
  auto argv = to_argv(args);
  GError* error = nullptr;
  // Speech goes on after the answer: started, never waited for.
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_CHILD_INHERITS_STDIN),
                     nullptr, nullptr, nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return vx::CommandResult::error(message);
  }
  return vx::CommandResult::null();
}

}  // namespace velto::shell
