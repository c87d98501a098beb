/*
 * Holds the reading of call arguments and the writing of answers to what the JSON library does
 * with the same input. The parser may differ from vx::Json::parse in two ways: half a surrogate
 * pair becomes U+FFFD, and nesting beyond kMaxArgumentDepth is refused. A refused text comes back
 * as a discarded value, so callers have to test is_discarded() before they use the result.
 */
#include "framework/ipc/call_arguments.hpp"

#include <string>
#include <vector>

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
    {"lone low", R"({"t":"\ude00b"})",
     "\xEF\xBF\xBD"
     "b"},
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
  // Exactly kMaxArgumentDepth levels, the deepest text that is accepted; the next line wraps it in
  // one more pair and is refused.
  const std::string ok = std::string(vx::ipc::kMaxArgumentDepth, '[') + std::string(vx::ipc::kMaxArgumentDepth, ']');
  EXPECT_FALSE(vx::ipc::parse_call_arguments(ok).is_discarded());
  EXPECT_TRUE(vx::ipc::parse_call_arguments("[" + ok + "]").is_discarded());
  // This text is not JSON at any depth limit, but a reader that recursed once per bracket could
  // run out of stack before finding that out.
  EXPECT_TRUE(vx::ipc::parse_call_arguments(std::string(100000, '[')).is_discarded());
  // Brackets inside strings, escaped quotes included, are text.
  const std::string in_text = "{\"t\":\"\\\"" + std::string(1000, '[') + "\"}";
  EXPECT_FALSE(vx::ipc::parse_call_arguments(in_text).is_discarded());
}

namespace {

// The value with the kind of every number spelled out, which == ignores.
std::string typed(const vx::Json& j) {
  // For example [1,-2,3.5] becomes "[u1,i-2,f3.5,]". The trailing comma does no harm, as both
  // sides of a comparison come from this function.
  switch (j.type()) {
    case vx::Json::value_t::number_unsigned:
      return "u" + j.dump();
    case vx::Json::value_t::number_integer:
      return "i" + j.dump();
    case vx::Json::value_t::number_float:
      return "f" + j.dump();
    case vx::Json::value_t::array: {
      std::string s = "[";
      for (const auto& v : j) s += typed(v) + ",";
      return s + "]";
    }
    case vx::Json::value_t::object: {
      std::string s = "{";
      for (const auto& [k, v] : j.items()) s += k + ":" + typed(v) + ",";
      return s + "}";
    }
    case vx::Json::value_t::discarded:
      return "discarded";
    default:
      return j.dump();
  }
}

// The long integers sit on both sides of the 64-bit limits: 18446744073709551615 still fits an
// unsigned number and one more becomes a float, just as -9223372036854775808 fits a signed one and
// one less does not. The broken texts must be discarded by both parsers.
const char* const kTexts[] = {
    R"({"a":1,"b":-2,"c":3.5,"d":"x","e":[true,false,null],"f":{},"g":[]})",
    R"({"a":1,"b":2,"a":3})",
    R"(  {"nested":[[1,[2,{"k":"v"}]]]}  )",
    "18446744073709551615",
    "18446744073709551616",
    "9223372036854775807",
    "-9223372036854775808",
    "-9223372036854775809",
    "5.0",
    "-0.0",
    "1e21",
    "1e400",
    R"("top-level text")",
    "null",
    R"({"t":"\u00e9\ud83d\ude00\n\"\\\/ caf\u00c3"})",
    "{\"t\":\"caf\xC3\xA9\"}",
    R"({"a":1,})",
    "{} x",
    "{\"t\":\"a\x01\"}",
    "{\"t\":\"\xFF\"}",
    "",
    "   ",
    "[1 2]",
};

}  // namespace

TEST(CallArguments, ReadsWhatTheJsonLibraryReads) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const std::string want = typed(vx::Json::parse(text, nullptr, false));
    EXPECT_EQ(typed(vx::ipc::parse_call_arguments(text)), want);
    std::string padded(text);
    // The padded variant needs kArgumentPadding bytes of capacity past the text; reserve()
    // provides them without changing size().
    padded.reserve(padded.size() + vx::ipc::kArgumentPadding);
    EXPECT_EQ(typed(vx::ipc::parse_padded_call_arguments(padded)), want);
  }
}

TEST(CallArguments, LargeTextsReadWhole) {
  const std::string big(3u << 20, 'z');
  const vx::Json args = vx::ipc::parse_call_arguments("{\"data\":\"" + big + "\",\"n\":[1,2]}");
  ASSERT_TRUE(args.is_object());
  EXPECT_EQ(args.at("data").get_ref<const std::string&>(), big);
  EXPECT_EQ(args.at("n"), (vx::Json{1, 2}));
  // A later small call still reads after the parser let its buffers go.
  EXPECT_EQ(vx::ipc::parse_call_arguments(R"({"t":"\ud83d"})").at("t"), "\xEF\xBF\xBD");
}

TEST(CallArguments, AnswersAreWrittenAsTheJsonWriterWritesThem) {
  // Every special byte at the front, inside an eight-byte step and in the
  // tail after the last whole step.
  const std::string filler = "abcdefghijklmnopq";
  // The last five are invalid UTF-8: a byte that never occurs, a lead byte without its
  // continuation, an overlong form, an encoded surrogate and a code point past U+10FFFF.
  const char* specials[] = {"\"",
                            "\\",
                            "\n",
                            "\x01",
                            "\x1f",
                            "\x7f",
                            "\xc3\xa9",
                            "\xe2\x82\xac",
                            "\xf0\x9f\x98\x80",
                            "\xff",
                            "\xc3",
                            "\xc0\xaf",
                            "\xed\xa0\x80",
                            "\xf4\x90\x80\x80"};
  std::vector<vx::Json> values = {
      nullptr, true, 12, -3.5, "", filler, vx::Json::array({"a\"b", 1}), vx::Json{{"k", "v\n"}}};
  for (const char* special : specials) {
    // The filler has 17 letters, so 5 falls in the first eight bytes, 12 in the second eight and
    // 17 at the very end.
    for (size_t at : {size_t{0}, size_t{5}, size_t{12}, filler.size()}) {
      std::string s = filler;
      s.insert(at, special);
      values.emplace_back(s);
    }
  }
  for (const vx::Json& v : values) {
    // The trace escapes everything beyond ASCII to stay readable, while the expected text below
    // keeps it raw. Without the replace handler dump() would throw on the invalid samples.
    SCOPED_TRACE(v.dump(-1, ' ', true, vx::Json::error_handler_t::replace));
    EXPECT_EQ(vx::ipc::answer_text(v), v.dump(-1, ' ', false, vx::Json::error_handler_t::replace));
  }
}
