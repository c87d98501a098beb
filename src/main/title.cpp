#include "src/main/title.hpp"

#include <array>
#include <optional>

#include "framework/core/unicode_space.hpp"
#include "velto/build_settings.hpp"

namespace velto::shell {
namespace {

constexpr std::array<std::string_view, 5> PERSIAN_LANGUAGE_CODES = {"fa", "fas", "per", "pes", "prs"};

std::optional<std::string> locale_of(const Env& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = read_env_text(env, name);
    if (!value) continue;
    std::string_view trimmed = vx::trim_unicode_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// The first non-empty item of LANGUAGE, or none.
std::optional<std::string> preferred_language(const Env& env) {
  std::optional<std::string> value = read_env_text(env, "LANGUAGE");
  if (!value) return std::nullopt;
  std::string_view rest = vx::trim_unicode_space(*value);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view item = vx::trim_unicode_space(rest.substr(0, colon));
    if (!item.empty()) return std::string(item);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

bool is_persian_language(std::string_view tag) {
  std::string_view trimmed = vx::trim_unicode_space(tag);
  std::string code(trimmed.substr(0, trimmed.find_first_of("-.@_")));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (code.empty()) return false;
  for (std::string_view persian : PERSIAN_LANGUAGE_CODES) {
    if (code == persian) return true;
  }
  return false;
}

std::string choose_window_title(const Env& env) {
  std::optional<std::string> locale = locale_of(env);
  if (!locale) return build::kTitleEnglish;
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return build::kTitleEnglish;
  std::string language = preferred_language(env).value_or(*locale);
  return is_persian_language(language) ? build::kTitlePersian : build::kTitleEnglish;
}

}  // namespace velto::shell
