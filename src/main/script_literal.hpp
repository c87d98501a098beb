// Page-script string literals for the start-up scripts.
#pragma once

#include <string>
#include <string_view>

namespace velto::shell {

// A double-quoted literal: \\ \" \t \n \r \0, \u{hex} for characters that are
// not printable or that extend a grapheme, everything else as itself. A byte
// sequence that is not UTF-8 is written as \u{fffd}, so the literal is always
// valid script text.
std::string quote_script_literal(std::string_view utf8);

}  // namespace velto::shell
