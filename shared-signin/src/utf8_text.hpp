// UTF-8 checks the sign-in files need. Written here because GLib's validator
// refuses NUL bytes, which are valid UTF-8, and has no Unicode trim.
#pragma once

#include <string_view>

namespace velto::signin::detail {

bool is_valid_utf8(std::string_view bytes);

// Drops leading and trailing code points of the Unicode White_Space property.
// The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velto::signin::detail
