// Small Unicode text helpers shared by the shell's pure logic.
#pragma once

#include <string_view>

namespace velto::shell {

// Drops Unicode white space (the White_Space property) at both ends. Bytes
// that are not valid UTF-8 count as text, not as space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velto::shell
