// The shell and the sign-in library trim one set of white space: the shell's
// speech and language checks and the sign-in marker and next path agree on
// every code point below.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/unicode_space.hpp"
#include "src/main/speech_command.hpp"
#include "src/main/title.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/url/handoff.hpp"

namespace {

struct SpaceCase {
  char32_t code_point;
  bool white_space;
};

// Encodes one code point as UTF-8 in one to three bytes: U+0085 gives C2 85 and U+3000 gives E3 80
// 80. There is no four-byte form, so code points added to the table must stay below U+10000.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The cast is needed because C++20 deletes the stream operator that would print a char32_t to a
// narrow stream.
void PrintTo(const SpaceCase& c, std::ostream* os) { *os << "U+" << std::hex << static_cast<uint32_t>(c.code_point); }

class UnicodeSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(UnicodeSpace, TrimmedAlikeByShellAndSignin) {
  const std::string s = utf8(GetParam().code_point);
  const bool space = GetParam().white_space;

  // The character stands on both sides, so trimming only one end would fail. For a character that
  // is not white space the string must come back unchanged.
  EXPECT_EQ(vx::trim_unicode_space(s + "a" + s), space ? "a" : s + "a" + s);
  // With nothing between the two characters, trimming from both ends must meet and leave an empty
  // string.
  EXPECT_EQ(vx::trim_unicode_space(s + s), space ? "" : s + s);
  // The shell's callers.
  EXPECT_EQ(velto::shell::is_blank(s + s), space);
  // An untrimmed character becomes part of the tag or cuts it short before "fa", so the answer
  // turns to false.
  EXPECT_EQ(velto::shell::is_persian_language(s + "fa" + s), space);
  // The sign-in library's callers.
  EXPECT_EQ(velto::signin::parse_signed_out_at(s + "5" + s), space ? 5 : 0);
  // Only the end of the path is tried; a character that is not white space must stay in it.
  EXPECT_EQ(velto::signin::sanitize_next_path("/x" + s), space ? "/x" : "/x" + s);
}

// Many of the false cases sit right beside a white-space range, to catch a bound that is off by
// one: U+0008 and U+000E around the tab to carriage return run, U+0084 and U+0086 around U+0085,
// U+1FFF and U+200B around U+2000 to U+200A.
INSTANTIATE_TEST_SUITE_P(CodePoints, UnicodeSpace,
                         ::testing::Values(SpaceCase{0x09, true}, SpaceCase{0x0A, true}, SpaceCase{0x0B, true},
                                           SpaceCase{0x0C, true}, SpaceCase{0x0D, true}, SpaceCase{0x20, true},
                                           SpaceCase{0x85, true}, SpaceCase{0xA0, true}, SpaceCase{0x1680, true},
                                           SpaceCase{0x2000, true}, SpaceCase{0x2001, true}, SpaceCase{0x2002, true},
                                           SpaceCase{0x2003, true}, SpaceCase{0x2004, true}, SpaceCase{0x2005, true},
                                           SpaceCase{0x2006, true}, SpaceCase{0x2007, true}, SpaceCase{0x2008, true},
                                           SpaceCase{0x2009, true}, SpaceCase{0x200A, true}, SpaceCase{0x2028, true},
                                           SpaceCase{0x2029, true}, SpaceCase{0x202F, true}, SpaceCase{0x205F, true},
                                           SpaceCase{0x3000, true},
                                           // Format and control characters that look blank but are not white space.
                                           SpaceCase{0xFEFF, false}, SpaceCase{0x180E, false}, SpaceCase{0x200B, false},
                                           SpaceCase{0x200C, false}, SpaceCase{0x200D, false}, SpaceCase{0x2060, false},
                                           SpaceCase{0x08, false}, SpaceCase{0x0E, false}, SpaceCase{0x1F, false},
                                           SpaceCase{0x84, false}, SpaceCase{0x86, false}, SpaceCase{0xAD, false},
                                           SpaceCase{0x1FFF, false}, SpaceCase{0x200E, false}, SpaceCase{0x2027, false},
                                           SpaceCase{0x205E, false}, SpaceCase{0x3001, false}, SpaceCase{0x2E, false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // usual "U+" form cannot be used. Names must also differ, so a code
                           // point may be listed only once.
                           char name[16];
                           std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(info.param.code_point));
                           return std::string(name);
                         });

// Bytes that are not UTF-8 are text: only whole white-space characters go,
// and a lone byte of one of their forms stays.
TEST(UnicodeSpaceBytes, NotUtf8IsText) {
  // In "\xE2\x80\x80\x80" the first three bytes are U+2000 and go, while the fourth is a lone
  // continuation byte and stays. In "\xE2\xC2\x85" the last two are U+0085 and go, leaving the
  // unfinished lead byte.
  const struct {
    std::string in, out;
  } cases[] = {
      {" \xff ", "\xff"},
      {"\xC2", "\xC2"},
      {"\x85 a", "\x85 a"},
      {"a \xC2", "a \xC2"},
      {"\xE2\x80", "\xE2\x80"},
      {"\xE2\x80\x80\x80", "\x80"},
      {"\xE2\xC2\x85", "\xE2"},
      {"\xA0\xA0 a", "\xA0\xA0 a"},
      {"", ""},
  };
  // PrintToString shows unprintable bytes as escapes, which keeps the failure message readable.
  for (const auto& c : cases) EXPECT_EQ(vx::trim_unicode_space(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
