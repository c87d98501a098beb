// The signed-out marker: its parse rules, and that every write raises it.
#include "velto/signin/signed_out_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "velto/signin/unix_clock.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;

// Checks how the marker's text is turned into a number, then how the file is read and written in a
// fresh temporary directory. Parsing is table driven. The file tests place a marker by hand or let
// the writer make one, and read it back through the library. Zero stands for a missing or unusable
// marker, and a write has to end above the previous value. The umask helper serves the permission
// check: the mask can only be read by setting it, so it is changed for a moment for the whole
// process and put back.
mode_t current_umask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

// There is no separate flag for failure. Text that cannot be parsed is expected to give 0, the
// same as a missing file.
struct ParseCase {
  const char* name;
  std::string content;
  int64_t value;
};

class MarkerParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkerParsing, Parses) { EXPECT_EQ(parse_signed_out_at(GetParam().content), GetParam().value); }

// White space around the number is trimmed, including the ideographic space, the no-break space
// and the line separator. Then one optional sign and decimal digits must fill the rest, so "4 2"
// and "0x10" give 0. Out of range also gives 0 and is not clamped. Two literals are split on
// purpose: joined, "\xA0" would swallow the digits 12 as hex, and "\0" followed by 2 would become
// one octal escape. The explicit length 3 keeps the NUL inside the string.
INSTANTIATE_TEST_SUITE_P(Contents, MarkerParsing,
                         ::testing::Values(ParseCase{"blank_42_newline", " 42\n", 42}, ParseCase{"plus_seven", "+7", 7},
                                           ParseCase{"minus_three", "-3", -3}, ParseCase{"inner_blank", "4 2", 0},
                                           ParseCase{"letters", "abc", 0},
                                           ParseCase{"over_max", "9223372036854775808", 0},
                                           ParseCase{"max", "9223372036854775807\n", INT64_MAX},
                                           ParseCase{"min", "-9223372036854775808", INT64_MIN},
                                           ParseCase{"empty", "", 0}, ParseCase{"lone_plus", "+", 0},
                                           ParseCase{"lone_minus", "-", 0}, ParseCase{"two_signs", "+-5", 0},
                                           ParseCase{"double_plus", "++5", 0},
                                           ParseCase{"unicode_spaces",
                                                     "\xE3\x80\x80\xC2\xA0"
                                                     "12\xE2\x80\xA8\x0B",
                                                     12},
                                           ParseCase{"not_utf8", "12\xff", 0},
                                           ParseCase{"nul_inside",
                                                     std::string("1\0"
                                                                 "2",
                                                                 3),
                                                     0},
                                           ParseCase{"hex", "0x10", 0}, ParseCase{"leading_zeros", "007", 7}),
                         [](const auto& info) { return info.param.name; });

class MarkerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velto-marker-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Left uncreated, so that the first write has to make it. The helper below creates it for
    // tests that need a file in place beforehand.
    dir_ = root_ / "signin";
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / kSignedOutMarkerName) << text;
  }
  // Returns the raw bytes, so a test can see the line break that the parser would trim.
  std::string content() const {
    std::ifstream in(dir_ / kSignedOutMarkerName);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_, dir_;
};

TEST_F(MarkerFile, MissingReadsZeroAndFirstWriteIsNow) {
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  const int64_t before = now_unix_ms();
  write_signed_out_at(dir_);  // creates the directory too
  const int64_t written = read_signed_out_at(dir_);
  EXPECT_GE(written, before);
  EXPECT_LE(written, now_unix_ms());
  EXPECT_EQ(content(), std::to_string(written) + "\n");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / kSignedOutMarkerName).c_str(), &st), 0);
  // The mask 0777 drops the file type bits from st_mode. With a umask of 022 the expected mode is
  // 0644, so the writer must not tighten or widen what the user's umask allows.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());
}

TEST_F(MarkerFile, EveryWriteRaisesTheMarker) {
  int64_t last = 0;
  for (int i = 0; i < 50; ++i) {  // many writes fall in one millisecond
    // Within one millisecond the clock alone would repeat itself. The old value plus one then
    // wins: after 1000 at clock 1000 comes 1001.
    write_signed_out_at(dir_);
    const int64_t now = read_signed_out_at(dir_);
    EXPECT_GT(now, last);
    last = now;
  }
}

TEST_F(MarkerFile, FutureMarkerIsRaisedByOne) {
  const int64_t hour_ahead = now_unix_ms() + 3600 * 1000;
  // Simulates a clock that was set back after the last write. Writing the current time would lower
  // the marker by an hour.
  put(std::to_string(hour_ahead) + "\n");
  write_signed_out_at(dir_);
  EXPECT_EQ(read_signed_out_at(dir_), hour_ahead + 1);
}

TEST_F(MarkerFile, TopOfTheRangeWrapsAndNowWins) {
  // One more than this value does not fit in int64_t. Wrapped round it is INT64_MIN, so in the
  // comparison with the clock the current time is the larger.
  put("9223372036854775807");
  const int64_t before = now_unix_ms();
  write_signed_out_at(dir_);
  EXPECT_GE(read_signed_out_at(dir_), before);
}

TEST_F(MarkerFile, UnreadableMarkerCountsAsZero) {
  put("garbage");
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  const int64_t before = now_unix_ms();
  write_signed_out_at(dir_);
  // Counting as 0, the old marker proposes only 1 for the next value, so the current time wins and
  // the file is usable again.
  EXPECT_GE(read_signed_out_at(dir_), before);
}

TEST_F(MarkerFile, SymlinkedMarkerIsNeitherReadNorWrittenThrough) {
  fs::create_directories(dir_);
  const fs::path elsewhere = root_ / "elsewhere";
  std::ofstream(elsewhere) << "42\n";
  // The link leads to a valid marker, so following it would read 42. The expected 0 shows that the
  // link itself is refused.
  fs::create_symlink(elsewhere, dir_ / kSignedOutMarkerName);
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  write_signed_out_at(dir_);
  // Reads the link's destination directly. Its text must still be 42, since writing through the
  // link would have replaced it with the current time.
  std::ifstream in(elsewhere);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "42");
}

}  // namespace
}  // namespace velto::signin
