/*
 * Checks how a start-up language is picked from environment variables, and how text is
 * lower-cased. LC_ALL, LC_MESSAGES and LANG are tried in that order; a value is cut at its first
 * separator and accepted only if the lower-cased rest is two bytes long. When none qualifies the
 * answer is an empty string. Each table row supplies its variables through table_env.
 */
#include "src/main/boot_language.hpp"

#include <gtest/gtest.h>

#include "env_table.hpp"

namespace velto::shell {
namespace {

using testing::table_env;

struct BootCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::map<std::string, std::string> env;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class BootLanguage : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootLanguage, FirstTwoByteCode) {
  EXPECT_EQ(choose_boot_language(table_env(GetParam().env)), GetParam().expected);
}

// For example, "C.UTF-8" is cut to the single byte "C", so LANG decides and gives "de".
INSTANTIATE_TEST_SUITE_P(
    Cases, BootLanguage,
    ::testing::Values(
        BootCase{"nothing_set", {}, ""},
        BootCase{"empty_lc_all_then_lc_messages", {{"LC_ALL", ""}, {"LC_MESSAGES", "fa_IR.UTF-8"}}, "fa"},
        BootCase{"one_byte_c_skipped", {{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "de"},
        BootCase{"posix_alone_is_empty", {{"LC_ALL", "POSIX"}}, ""},
        BootCase{"upper_case_lowered", {{"LANG", "EN"}}, "en"}, BootCase{"cut_at_dash", {{"LANG", "zh-Hant-TW"}}, "zh"},
        BootCase{"cut_at_at", {{"LANG", "sr@latin"}}, "sr"},
        BootCase{"three_letters_skipped", {{"LANG", "fil_PH"}}, ""},
        BootCase{"leading_blank_not_trimmed", {{"LC_ALL", " fa"}, {"LANG", "it_IT"}}, "it"},
        BootCase{"language_not_read", {{"LANGUAGE", "fa"}}, ""},
        BootCase{"order_lc_all_lc_messages_lang", {{"LC_ALL", "pt_BR"}, {"LC_MESSAGES", "fa"}, {"LANG", "en"}}, "pt"},
        // One accented capital: a single character of two bytes qualifies.
        BootCase{"one_two_byte_letter", {{"LANG", "\u00c9_X"}}, "\u00e9"},
        // Full lower-casing: U+0130 becomes i and a combining dot (three bytes).
        BootCase{"full_mapping_counts_bytes", {{"LC_ALL", "\u0130"}, {"LANG", "nl"}}, "nl"},
        BootCase{"non_utf8_skipped", {{"LC_ALL", "f\xe1"}, {"LANG", "ru_RU"}}, "ru"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LowercaseText, FullUnicodeAndLocaleFree) {
  EXPECT_EQ(lowercase_text("ABC"), "abc");
  EXPECT_EQ(lowercase_text("I"), "i");  // never the Turkish dotless i
  EXPECT_EQ(lowercase_text("\u0130"), "i\u0307");
  EXPECT_EQ(lowercase_text("\u0421\u041b\u041e\u0412\u041e"), "\u0441\u043b\u043e\u0432\u043e");
  EXPECT_EQ(lowercase_text(""), "");
}

}  // namespace
}  // namespace velto::shell
