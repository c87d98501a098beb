#include "framework/ipc/call_arguments.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  const char* json;
  const char* text;  // the "t" member after parsing, or null when the text is not JSON
};

const Case kCases[] = {
    {"plain", R"({"t":"hello"})", "hello"},
    {"pair kept", R"({"t":"a\ud83d\ude00"})", "a\xF0\x9F\x98\x80"},
    {"lone high at the end", R"({"t":"a\ud83d"})", "a\xEF\xBF\xBD"},
    {"lone high before text", R"({"t":"\ud83dx"})", "\xEF\xBF\xBDx"},
    {"lone low", R"({"t":"\ude00b"})", "\xEF\xBF\xBD" "b"},
    {"two highs", R"({"t":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"escaped backslash is not an escape", R"({"t":"\\ud83d"})", "\\ud83d"},
    {"other escapes untouched", R"({"t":"\n\u0041\"\/"})", "\nA\"/"},
    {"still not JSON", R"({"t":"\ud83d")", nullptr},
};

TEST(CallArguments, HalvesOfSurrogatePairsBecomeReplacementCharacters) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vx::Json args = vx::ipc::parse_call_arguments(c.json);
    if (!c.text) {
      EXPECT_TRUE(args.is_discarded());
      continue;
    }
    ASSERT_FALSE(args.is_discarded());
    EXPECT_EQ(args.at("t").get<std::string>(), c.text);
  }
}

}  // namespace

TEST(CallArguments, DeepNestingIsRefusedBeforeItIsRead) {
  const std::string ok = std::string(vx::ipc::kMaxArgumentDepth, '[') + std::string(vx::ipc::kMaxArgumentDepth, ']');
  EXPECT_FALSE(vx::ipc::parse_call_arguments(ok).is_discarded());
  EXPECT_TRUE(vx::ipc::parse_call_arguments("[" + ok + "]").is_discarded());
  EXPECT_TRUE(vx::ipc::parse_call_arguments(std::string(100000, '[')).is_discarded());
  // Brackets inside strings, escaped quotes included, are text.
  const std::string in_text = "{\"t\":\"\\\"" + std::string(1000, '[') + "\"}";
  EXPECT_FALSE(vx::ipc::parse_call_arguments(in_text).is_discarded());
}
