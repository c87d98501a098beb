#include "framework/acl/label_pattern.hpp"

#include <fnmatch.h>
#include <locale.h>

namespace vx::acl {
namespace {

// Labels match byte for byte whatever locale the process runs under; under
// a UTF-8 locale fnmatch would also widen every string first, at twice the cost.
locale_t c_locale() {
  static const locale_t kCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return kCLocale;
}

}  // namespace

Result<LabelPattern> label_pattern_new(std::string_view text) {
  // fnmatch reads C strings: a NUL would silently cut the pattern short.
  if (text.find('\0') != std::string_view::npos) return Error{"label pattern contains a NUL character"};
  return LabelPattern(std::string(text));
}

bool label_pattern_match(const LabelPattern& pattern, const std::string& label) {
  if (label.find('\0') != std::string::npos) return false;
  locale_t c = c_locale();
  locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
  bool matches = fnmatch(pattern.text().c_str(), label.c_str(), FNM_NOESCAPE) == 0;
  if (c) uselocale(previous);
  return matches;
}

}  // namespace vx::acl
