/*
 * Derives a two-byte language code from the locale variables, lower-casing through ICU. A value
 * that gives no such code is passed over for the next variable, and an ICU failure yields the text
 * unchanged.
 */
#include "src/main/boot_language.hpp"

#include <memory>
#include <optional>

#include <unicode/ucasemap.h>

namespace velto::shell {

std::string lowercase_text(std::string_view utf8) {
  // ICU's root locale rather than g_utf8_strdown: GLib picks Turkish or
  // Lithuanian rules from the process's locale, this must not.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::string(utf8);
  // Lower-casing can lengthen a text, hence the spare bytes.
  std::string out(utf8.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                     static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length needed, so the second attempt fits.
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(utf8);
}

std::string choose_boot_language(const Env& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = read_env_text(env, name);
    if (!value) continue;
    // "de_DE.UTF-8" gives "de"; "C.UTF-8" gives "c", which is too short, so the next variable is
    // tried.
    std::string code = lowercase_text(std::string_view(*value).substr(0, value->find_first_of("_.-@")));
    if (code.size() == 2) return code;
  }
  return "";
}

}  // namespace velto::shell
