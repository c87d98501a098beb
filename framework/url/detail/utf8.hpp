// UTF-8 checks for input that may come from anywhere (a command line, a
// header), so malformed bytes become U+FFFD as a web engine would treat them.
#pragma once

#include <string>
#include <string_view>

namespace vx::url::detail {

// Length of the well-formed sequence starting at text[i], or 0 when it is not.
size_t utf8_sequence_length(std::string_view text, size_t i);

bool is_valid_utf8(std::string_view text);

// Each maximal ill-formed subpart becomes U+FFFD.
std::string repair_utf8(std::string_view text);

}  // namespace vx::url::detail
