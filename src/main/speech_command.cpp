#include "src/main/speech_command.hpp"

#include <cmath>
#include <limits>

#include <unicode/utf8.h>

#include "framework/core/unicode_space.hpp"

namespace velto::shell {

int32_t rate_to_engine_scale(float rate) {
  float r = rate;
  if (r < 0.1f) r = 0.1f;
  if (r > 2.0f) r = 2.0f;
  const float scaled = std::round((r + -1.0f) * 100.0f);
  int32_t v;
  if (std::isnan(scaled)) {
    v = 0;
  } else if (scaled >= 2147483648.0f) {
    v = std::numeric_limits<int32_t>::max();
  } else if (scaled < -2147483648.0f) {
    v = std::numeric_limits<int32_t>::min();
  } else {
    v = static_cast<int32_t>(scaled);
  }
  if (v < -100) v = -100;
  if (v > 100) v = 100;
  return v;
}

std::string primary_language_subtag(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::string cut_to_scalars(std::string_view text, size_t max) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (size_t count = 0; count < max && i < length; ++count) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    (void)c;
  }
  return std::string(text.substr(0, static_cast<size_t>(i)));
}

bool is_blank(std::string_view text) { return vx::trim_unicode_space(text).empty(); }

std::vector<std::string> speak_argv(std::string_view text, const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> argv = {"spd-say", "-r", std::to_string(rate_to_engine_scale(rate))};
  if (lang) {
    argv.emplace_back("-l");
    argv.push_back(primary_language_subtag(*lang));
  }
  argv.emplace_back("--");
  argv.emplace_back(text);
  return argv;
}

}  // namespace velto::shell
