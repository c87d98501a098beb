// Trimming of Unicode white space (the White_Space property), shared by the
// shell and the sign-in library. A table of its own because GLib's
// g_unichar_isspace leaves out U+000B and U+0085, and the sign-in library
// links no ICU.
#pragma once

#include <array>
#include <string_view>

namespace vx {
namespace detail {

// The UTF-8 form of every code point with the White_Space property.
inline constexpr std::array<std::string_view, 25> kUnicodeSpaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// The length of the white space that `text` starts (ends) with, or 0.
constexpr size_t unicode_space_at(std::string_view text, bool at_back) {
  for (std::string_view space : kUnicodeSpaces) {
    if (at_back ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace detail

// Drops white space at both ends. Each form above begins with a byte that
// starts a character, so a match is a whole character even in text that is
// not valid UTF-8; bytes that are not UTF-8 count as text, not as space.
constexpr std::string_view trim_unicode_space(std::string_view text) {
  while (size_t n = detail::unicode_space_at(text, false)) text.remove_prefix(n);
  while (size_t n = detail::unicode_space_at(text, true)) text.remove_suffix(n);
  return text;
}

}  // namespace vx
