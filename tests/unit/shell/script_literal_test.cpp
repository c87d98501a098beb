/*
 * Checks the text that is placed at the head of a window's script. One half feeds single strings
 * to the quoting function; the other compares whole scripts, in which quoted values are assigned
 * to window properties and the bridge code follows. The scripts are compared byte for byte, so
 * line breaks and semicolons count too.
 */
#include "src/main/script_literal.hpp"

#include <gtest/gtest.h>

#include "src/main/init_scripts.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {
namespace {

struct QuoteCase {
  const char* name;
  // Kept as std::string, not a C string, because inputs may hold a NUL or bytes that are not
  // UTF-8.
  std::string input;
  std::string expected;  // without the surrounding quotes
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuoteScriptLiteral : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteScriptLiteral, Escapes) {
  EXPECT_EQ(quote_script_literal(GetParam().input), "\"" + GetParam().expected + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteScriptLiteral,
    ::testing::Values(
        QuoteCase{"empty", "", ""},
        QuoteCase{"plain_url", "https://a.example/x?y=1&z=2#f", "https://a.example/x?y=1&z=2#f"},
        QuoteCase{"quotes_and_backslash", "a\"b\\c'd", "a\\\"b\\\\c'd"},
        QuoteCase{"named_controls", "\t\n\r", "\\t\\n\\r"}, QuoteCase{"nul", std::string("a\0b", 3), "a\\0b"},
        QuoteCase{"other_controls", "\x01\x1f\x7f\u0085", "\\u{1}\\u{1f}\\u{7f}\\u{85}"},
        QuoteCase{"ascii_space_kept", "a b", "a b"},
        QuoteCase{"line_and_paragraph_separators", "\u2028\u2029", "\\u{2028}\\u{2029}"},
        QuoteCase{"no_break_space", "\u00a0", "\\u{a0}"}, QuoteCase{"ideographic_space", "\u3000", "\\u{3000}"},
        QuoteCase{"combining_mark", "e\u0301", "e\\u{301}"}, QuoteCase{"zero_width_joiner", "\u200d", "\\u{200d}"},
        QuoteCase{"bidi_override", "\u202e", "\\u{202e}"}, QuoteCase{"private_use", "\ue000", "\\u{e000}"},
        QuoteCase{"unassigned", "\U000e0fff", "\\u{e0fff}"}, QuoteCase{"emoji", "\U0001F600", "\U0001F600"},
        // The joiner inside a family emoji is escaped, its pictographs are not.
        QuoteCase{"emoji_sequence", "\U0001F469\u200d\U0001F467", "\U0001F469\\u{200d}\U0001F467"},
        // Persian letters stay; the zero-width non-joiner (Cf) between them does not.
        QuoteCase{"persian", "\u06af\u0632\u0627\u0631\u0634\u200c\u0647\u0627",
                  "\u06af\u0632\u0627\u0631\u0634\\u{200c}\u0647\u0627"},
        QuoteCase{"invalid_utf8",
                  "a\xff"
                  "b\xc3",
                  "a\\u{fffd}b\\u{fffd}"},
        QuoteCase{"encoded_surrogate", "\xed\xa0\x80", "\\u{fffd}\\u{fffd}\\u{fffd}"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty language still writes its assignment, with "" as the value. The bridge comes last and
// unquoted, so both properties are set before it runs.
TEST(MainWindowScript, BuiltInAddressAndNoBootLanguage) {
  const std::string script = main_window_script(PANEL_URL, "", "BRIDGE();");
  EXPECT_EQ(script,
            "window.__VX_PANEL_URL=\"" + std::string(PANEL_URL) + "\";\nwindow.__VX_BOOT_LANG=\"\";\nBRIDGE();");
}

TEST(MainWindowScript, AddressEscapedAndLanguageSet) {
  EXPECT_EQ(main_window_script("https://x/\"\\\t'", "fa", "B"),
            "window.__VX_PANEL_URL=\"https://x/\\\"\\\\\\t'\";\nwindow.__VX_BOOT_LANG=\"fa\";\nB");
}

// Unlike the main window's script, this one has no language line.
TEST(PanelWindowScript, PanelAddressThenBridge) {
  EXPECT_EQ(panel_window_script(PANEL_URL, "B"), "window.__VX_PANEL_URL=\"" + std::string(PANEL_URL) + "\";\nB");
}

}  // namespace
}  // namespace velto::shell
