// The page's boot language: a two-byte language code from the locale, or empty.
#pragma once

#include <string>
#include <string_view>

#include "src/main/env.hpp"

namespace velto::shell {

// Full Unicode lower-casing, the same in every locale of the process.
std::string lowercase_text(std::string_view utf8);

// The first of LC_ALL, LC_MESSAGES, LANG whose part before '_', '.', '-' or
// '@' lower-cases to exactly two bytes; else the empty text.
std::string choose_boot_language(const Env& env);

}  // namespace velto::shell
