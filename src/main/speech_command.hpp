// The command lines of the speech client `spd-say`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::shell {

inline constexpr size_t kMaxSpeechChars = 400;

// A page rate (1.0 normal) on the engine's -100..100 scale, in 32-bit float
// arithmetic: clamped to 0.1..2.0, minus 1, times 100, rounded half away from
// zero. NaN gives 0.
int32_t rate_to_engine_scale(float rate);

// The part of `lang` before its first '-' or '_'.
std::string primary_language_subtag(std::string_view lang);

// The first `max` Unicode scalar values of `text`.
std::string cut_to_scalars(std::string_view text, size_t max);

// Nothing but Unicode white space.
bool is_blank(std::string_view text);

// "spd-say" "-r" N ["-l" SUBTAG] "--" TEXT. The "--" keeps a text that begins
// with '-' from being read as an option of the client.
std::vector<std::string> speak_argv(std::string_view text, const std::optional<std::string>& lang, float rate);

}  // namespace velto::shell
