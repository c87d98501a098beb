/*
 * Checks how the window's title is picked between Persian and English from locale variables, and
 * how a single language tag is judged. Each title case hands its own table of variables to the
 * chooser, so the result does not depend on the machine's locale. The titles themselves come from
 * the build settings and have their lengths pinned separately.
 */
#include "src/main/title.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "env_table.hpp"
#include "velto/build_settings.hpp"

namespace velto::shell {
namespace {

using testing::table_env;

struct TitleCase {
  const char* name;
  // A variable left out of the map reads as unset, which differs from one set to blanks.
  std::map<std::string, std::string> env;
  bool persian;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class WindowTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, FollowsLocaleAndLanguage) {
  const TitleCase& c = GetParam();
  EXPECT_EQ(choose_window_title(table_env(c.env)), c.persian ? build::kTitlePersian : build::kTitleEnglish);
}

// It starts like a Persian locale, so a case using it shows that the value is dropped whole and
// not read up to the bad bytes.
const std::string kNotUtf8 = "fa_IR.\xff\xfe";

// The deployed product's display titles: 14 bytes of ASCII, 28 of UTF-8.
TEST(WindowTitle, DisplayTitlesHaveTheProductsLengths) {
  const std::string english = build::kTitleEnglish;
  const std::string persian = build::kTitlePersian;
  EXPECT_EQ(english.size(), 14u) << english;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
  // comparison.
  for (char c : english) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << english;
  EXPECT_EQ(persian.size(), 28u) << persian;
  EXPECT_TRUE(g_utf8_validate(persian.data(), static_cast<gssize>(persian.size()), nullptr)) << persian;
  EXPECT_NE(persian, english);
}

// The locale is the first of LC_ALL, LC_MESSAGES and LANG that is valid UTF-8 and not blank. With
// no locale, or with C or POSIX in capitals, the title is English and LANGUAGE is ignored.
// Otherwise the first non-blank item of LANGUAGE decides: ":: \t :per:en" skips three blank items
// and stops at "per", which is Persian. If it has no such item, the locale decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTitle,
    ::testing::Values(
        TitleCase{"nothing_set", {}, false},
        TitleCase{"language_without_locale_is_not_read", {{"LANGUAGE", "fa"}}, false},
        TitleCase{"c_utf8_ignores_language", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, false},
        TitleCase{"posix_ignores_language", {{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, false},
        TitleCase{"c_ignores_language", {{"LANG", "C"}, {"LANGUAGE", "fa"}}, false},
        TitleCase{"lower_case_posix_is_a_language", {{"LANG", "posix"}}, false},
        TitleCase{"lower_case_posix_then_language_counts", {{"LANG", "posix"}, {"LANGUAGE", "fa"}}, true},
        TitleCase{"blank_lc_all_skipped", {{"LC_ALL", "  \t "}, {"LANG", "fa_IR.UTF-8"}}, true},
        TitleCase{"unicode_blank_lc_all_skipped", {{"LC_ALL", "\u3000\u00a0"}, {"LANG", "fa_IR.UTF-8"}}, true},
        TitleCase{"locale_trimmed_before_c_test", {{"LANG", " C.UTF-8 "}, {"LANGUAGE", "fa"}}, false},
        TitleCase{"lc_all_wins", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, false},
        TitleCase{"lc_messages_before_lang", {{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, true},
        TitleCase{"language_first_item_persian", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, true},
        TitleCase{"language_first_item_english", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en_US:fa"}}, false},
        TitleCase{"language_empty_items_skipped", {{"LANG", "en_US"}, {"LANGUAGE", ":: \t :per:en"}}, true},
        TitleCase{"language_blank_falls_back_to_locale", {{"LANG", "fa_IR"}, {"LANGUAGE", "  "}}, true},
        TitleCase{"language_only_colons_falls_back", {{"LANG", "fa_IR"}, {"LANGUAGE", ":: :"}}, true},
        TitleCase{"non_utf8_locale_skipped", {{"LC_ALL", "en_US.\xff"}, {"LANG", "fa_IR.UTF-8"}}, true},
        TitleCase{"non_utf8_only_locale_is_none", {{"LANG", kNotUtf8}, {"LANGUAGE", "fa"}}, false},
        TitleCase{"non_utf8_language_unset", {{"LANG", "fa_IR"}, {"LANGUAGE", "en\xc3"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersianLanguage, Tags) {
  // The part before the first separator is compared, in any letter case and with outer blanks
  // trimmed: "FA_ir" is judged by "FA".
  for (const char* tag : {"fa", "FA_ir", "fa-Arab-IR", "fas.UTF-8", "fa@latin", "prs_AF", "pes", "per", " fa "}) {
    EXPECT_TRUE(is_persian_language(tag)) << tag;
  }
  // The whole part must match, so "farsi" fails, and a non-ASCII letter after "fa" belongs to the
  // word and does not end it.
  for (const char* tag : {"farsi", "f", "_IR", "en", "", "   ", "fa\u00e4", "\u0641\u0627"}) {
    EXPECT_FALSE(is_persian_language(tag)) << tag;
  }
}

}  // namespace
}  // namespace velto::shell
