#include "src/main/speech_command.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

TEST(SpeechRate, EngineScale) {
  struct Case {
    float rate;
    int32_t expected;
  } cases[] = {
      {1.0f, 0},
      {0.5f, -50},
      {1.5f, 50},
      {1.25f, 25},
      {2.0f, 100},
      {3.0f, 100},
      {1e30f, 100},
      {0.0f, -90},
      {-5.0f, -90},
      {0.05f, -90},
      {0.1f, -90},
      {0.105f, -90},
      // Where 32-bit and 64-bit arithmetic part ways (64-bit gives -88, -86).
      {0.115f, -89},
      {0.135f, -87},
      // Halves go away from zero.
      {1.125f, 13},
      {0.885f, -12},
      {1.005f, 0},
      {1.995f, 100},
      {0.995f, 0},
      {-0.0f, -90},
      {std::numeric_limits<float>::infinity(), 100},
      {-std::numeric_limits<float>::infinity(), -90},
  };
  for (const Case& c : cases) EXPECT_EQ(rate_to_engine_scale(c.rate), c.expected) << c.rate;
  // 1e39 does not fit a float: the page's number arrives as infinity.
  EXPECT_EQ(rate_to_engine_scale(static_cast<float>(1e39)), 100);
  EXPECT_EQ(rate_to_engine_scale(std::nanf("")), 0);
}

TEST(SpeechLanguage, PrimarySubtag) {
  struct Case {
    const char* lang;
    const char* expected;
  } cases[] = {{"fa-IR", "fa"}, {"en_US", "en"}, {"", ""}, {"de", "de"}, {"-x", ""}, {"zh_Hant-TW", "zh"}};
  for (const Case& c : cases) EXPECT_EQ(primary_language_subtag(c.lang), c.expected) << c.lang;
}

TEST(SpeechText, CutToScalarValues) {
  EXPECT_EQ(cut_to_scalars(std::string(401, 'a'), 400), std::string(400, 'a'));
  EXPECT_EQ(cut_to_scalars("short", 400), "short");
  EXPECT_EQ(cut_to_scalars("", 400), "");

  // Two-byte Persian letters and four-byte emoji (two UTF-16 units) each count once.
  std::string persian, emoji;
  for (int i = 0; i < 401; ++i) persian += "\u0633";
  for (int i = 0; i < 401; ++i) emoji += "\U0001F600";
  EXPECT_EQ(cut_to_scalars(persian, 400), persian.substr(0, 800));
  EXPECT_EQ(cut_to_scalars(emoji, 400), emoji.substr(0, 1600));
  EXPECT_EQ(cut_to_scalars("a\u0633\U0001F600b", 3), "a\u0633\U0001F600");
}

TEST(SpeechText, Blank) {
  for (const std::string text : {"", " ", "\t\n\r\v\f", "\u00a0\u2003\u3000\u2028\u0085"}) {
    EXPECT_TRUE(is_blank(text)) << text;
  }
  for (const std::string text : {"a", "  a  ", "\u200b", "\u0633"}) EXPECT_FALSE(is_blank(text)) << text;
  // 400 blanks and then a word: once cut, only the blanks remain.
  EXPECT_TRUE(is_blank(cut_to_scalars(std::string(400, ' ') + "word", 400)));
}

TEST(SpeakArgv, CommandLines) {
  using Argv = std::vector<std::string>;
  struct Case {
    std::string text;
    std::optional<std::string> lang;
    float rate;
    Argv expected;
  } cases[] = {
      {"hello", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "hello"}},
      {"salam", "fa-IR", 1.25f, {"spd-say", "-r", "25", "-l", "fa", "--", "salam"}},
      {"hi", "en_US", 0.5f, {"spd-say", "-r", "-50", "-l", "en", "--", "hi"}},
      {"hi", "", 1.0f, {"spd-say", "-r", "0", "-l", "", "--", "hi"}},
      {"  padded  ", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "  padded  "}},
      // Spoken as text, never read as the client's options.
      {"-r 5 --help", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "-r 5 --help"}},
  };
  for (const Case& c : cases) EXPECT_EQ(speak_argv(c.text, c.lang, c.rate), c.expected) << c.text;
}

}  // namespace
}  // namespace velto::shell
