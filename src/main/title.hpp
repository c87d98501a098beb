// The main window's title follows the user's language.
#pragma once

#include <string>
#include <string_view>

#include "src/main/env.hpp"

namespace velto::shell {

// Persian tags: "fa", "fas", "per", "pes", "prs", before any '-', '.', '@' or '_'.
bool is_persian_language(std::string_view tag);

// kTitlePersian for a Persian user, else kTitleEnglish. Reads LC_ALL,
// LC_MESSAGES and LANG for the locale, LANGUAGE for a preferred language.
std::string choose_window_title(const Env& env);

}  // namespace velto::shell
