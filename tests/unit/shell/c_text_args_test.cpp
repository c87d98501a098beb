// Page texts bound for argument lists and GTK: a NUL inside is refused with
// the invalid-argument text, everything else reads as the plain readers do.
#include "src/main/c_text_args.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

using namespace std::string_literals;

// Only the payload varies between cases. The command name is fixed because the expected error
// texts quote it.
vx::Invoke call_with(vx::Json payload) {
  return vx::Invoke{"tts_speak", vx::Payload{std::move(payload)}, nullptr, nullptr, vx::Resolver(nullptr)};
}

const std::string kRefused = "invalid args `text` for command `tts_speak`: "s + kNulInText;

TEST(CTextArgs, RequiredText) {
  // The s suffix on the literals with a NUL is essential: "a\0b"s is a string of three bytes,
  // whereas the plain literal would be read up to the NUL and arrive as just "a", so the row would
  // no longer test a refusal.
  struct Case {
    const char* name;
    vx::Json payload;
    std::optional<std::string> text;  // the value read, or nothing for an error
    std::string error;
  } cases[] = {
      {"plain", {{"text", "hello"}}, "hello", ""},
      {"empty", {{"text", ""}}, "", ""},
      {"NUL inside", {{"text", "a\0b"s}}, std::nullopt, kRefused},
      {"NUL first", {{"text", "\0hello"s}}, std::nullopt, kRefused},
      {"NUL last", {{"text", "hello\0"s}}, std::nullopt, kRefused},
      {"NUL alone", {{"text", "\0"s}}, std::nullopt, kRefused},
      {"missing", vx::Json::object(), std::nullopt,
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"null",
       {{"text", nullptr}},
       std::nullopt,
       "invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vx::Invoke call = call_with(c.payload);
    auto got = c_text(call, "text");
    // Fatal on purpose: the branch below dereferences c.text, which is empty in the error rows, so
    // a wrong success must stop the test here.
    ASSERT_EQ(got.ok(), c.text.has_value());
    if (got) {
      EXPECT_EQ(got.value(), *c.text);
    } else {
      EXPECT_EQ(got.error().text, c.error);
    }
  }
}

TEST(CTextArgs, OptionalText) {
  // Same refusal as kRefused, but it must name the key that was read, here `lang`.
  const std::string refused = "invalid args `lang` for command `tts_speak`: "s + kNulInText;
  struct Case {
    const char* name;
    vx::Json payload;
    // Kept apart from value because a missing or null key is a success that yields nothing, so an
    // empty value alone does not mean an error.
    bool ok;
    std::optional<std::string> value;
    std::string error;
  } cases[] = {
      {"given", {{"lang", "en-US"}}, true, "en-US", ""},
      {"empty", {{"lang", ""}}, true, "", ""},
      {"missing", vx::Json::object(), true, std::nullopt, ""},
      {"null", {{"lang", nullptr}}, true, std::nullopt, ""},
      {"NUL inside", {{"lang", "en\0US"s}}, false, std::nullopt, refused},
      {"NUL alone", {{"lang", "\0"s}}, false, std::nullopt, refused},
      {"wrong kind",
       {{"lang", 5}},
       false,
       std::nullopt,
       "invalid args `lang` for command `tts_speak`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vx::Invoke call = call_with(c.payload);
    auto got = opt_c_text(call, "lang");
    ASSERT_EQ(got.ok(), c.ok);
    if (got) {
      // Compares optional with optional, which keeps an empty text distinct from no text: the
      // "empty" row expects "" and the "missing" row expects nullopt.
      EXPECT_EQ(got.value(), c.value);
    } else {
      EXPECT_EQ(got.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace velto::shell
