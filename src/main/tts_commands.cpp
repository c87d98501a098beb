#include "src/main/tts_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/command_args.hpp"
#include "src/main/c_text_args.hpp"
#include "src/main/process.hpp"
#include "src/main/speech_command.hpp"

namespace velto::shell {
namespace {

constexpr const char* kClient = "spd-say";

// Touched only on the loop thread, where the speech commands run.
struct {
  bool done = false;
  bool available = false;
} TTS_PROBE;

bool spd_say_available() {
  return run_process_status({"which", kClient}, {.search_path = true, .discard_output = true});
}

void cancel_speech() { (void)run_process_status({kClient, "-C"}, {.search_path = true, .discard_output = false}); }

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
  auto text = c_text(call, "text");
  if (!text) return vx::CommandResult::error(text.error().text);
  auto lang = opt_c_text(call, "lang");
  if (!lang) return vx::CommandResult::error(lang.error().text);
  auto rate = vx::args::opt_f32(call, "rate");
  if (!rate) return vx::CommandResult::error(rate.error().text);

  if (!spd_say_available()) return vx::CommandResult::error("no tts backend");
  std::string cut = cut_to_scalars(text.value(), kMaxSpeechChars);
  if (is_blank(cut)) return vx::CommandResult::null();
  cancel_speech();

  // Speech goes on after the answer: started, never waited for.
  return vx::CommandResult::from(spawn_process(speak_argv(cut, lang.value(), rate.value().value_or(1.0f)),
                                               {.search_path = true, .discard_output = true}));
}

}  // namespace velto::shell
