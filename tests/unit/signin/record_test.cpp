// The stored form of the shared record: what the reader accepts and refuses.
#include "velto/signin/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velto/signin/unix_clock.hpp"

namespace velto::signin {
namespace {

// Drives the record parser, constructor, token check and JSON writer through tables of inputs and
// direct calls. The small string helpers assemble JSON text, each table pairs a text with its
// expected outcome, and one parameterized body parses it and compares the fields with the shared
// id and token. A second table sends the same id and token through both constructor and parser, so
// the two cannot drift apart unnoticed. The last tests write records out as JSON and, where the
// fields are valid, parse them back.
const std::string kToken = "abcdefghijklmnop";  // 16 bytes, the shortest valid
const std::string kId = "user-1_A";

// Neither helper escapes anything, so a caller who wants a quote or a backslash inside a value has
// to write the JSON escape itself.
std::string object(const std::string& members) { return "{" + members + "}"; }
std::string q(const std::string& s) { return "\"" + s + "\""; }
// Holds the three required members without the braces, so a case can put members before or after
// them. Appending a fourth is kBase + ",\"extra\":1", which then goes through object().
const std::string kBase = "\"v\":1,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken);

// The expected updated_at doubles as the verdict. A value means the text parses and carries that
// time, and nullopt means it is refused. The other fields need no column, because the readable
// cases all use version 1, kId and kToken.
struct ReaderCase {
  const char* name;
  std::string text;
  std::optional<int64_t> updated_at;  // nullopt: unreadable
};

// An empty fixture that only carries the parameter type, so that several tables can be
// instantiated over the one test body below.
class RecordReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReader, ReadsByTheRules) {
  const auto& c = GetParam();
  const auto record = parse_shared_record_text(c.text);
  // Refusal cases end here, since there is no record to look into and the expected value is empty
  // as well.
  if (!c.updated_at) {
    EXPECT_FALSE(record) << c.text;
    return;
  }
  // An assertion rather than an expectation, because it leaves the test before the lines below
  // dereference an empty optional.
  ASSERT_TRUE(record) << c.text;
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, kId);
  EXPECT_EQ(record->refresh_token, kToken);
  EXPECT_EQ(record->updated_at, *c.updated_at);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecordReader,
    ::testing::Values(
        ReaderCase{"object_without_updated_at", object(kBase), 0},
        ReaderCase{"object_with_updated_at", object(kBase + ",\"updated_at\":1700000000000"), 1700000000000},
        ReaderCase{"keys_in_any_order",
                   object("\"updated_at\":7,\"refresh_token\":" + q(kToken) + ",\"user_id\":" + q(kId) + ",\"v\":1"),
                   7},
        ReaderCase{"escaped_key_matches",
                   object("\"\\u0076\":1,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)), 0},
        ReaderCase{"array_of_three", "[1," + q(kId) + "," + q(kToken) + "]", 0},
        ReaderCase{"array_of_four", "[1," + q(kId) + "," + q(kToken) + ",-9]", -9},
        ReaderCase{"array_of_two", "[1," + q(kId) + "]", std::nullopt},
        ReaderCase{"array_of_five", "[1," + q(kId) + "," + q(kToken) + ",0,0]", std::nullopt},
        ReaderCase{"array_with_nested_element", "[1," + q(kId) + "," + q(kToken) + ",[]]", std::nullopt},
        ReaderCase{"array_with_null_version", "[null," + q(kId) + "," + q(kToken) + "]", std::nullopt},
        ReaderCase{"scalar_string", q("x"), std::nullopt}, ReaderCase{"scalar_number", "1", std::nullopt},
        ReaderCase{"scalar_null", "null", std::nullopt}, ReaderCase{"scalar_true", "true", std::nullopt},
        ReaderCase{"empty", "", std::nullopt}, ReaderCase{"white_space_only", " \t\r\n", std::nullopt},
        ReaderCase{"missing_version", object("\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"missing_token", object("\"v\":1,\"user_id\":" + q(kId)), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A repeated known key is refused even when both values are equal, so the result cannot depend on
// which copy wins. Unknown keys are ignored, but their values must still be well-formed JSON:
// "[1,}" and the bare word nope spoil the whole record. The nested "v":2 inside "extra" is skipped
// with its parent and does not count as a second version.
INSTANTIATE_TEST_SUITE_P(
    Keys, RecordReader,
    ::testing::Values(
        ReaderCase{"duplicate_user_id_same_value", object(kBase + ",\"user_id\":" + q(kId)), std::nullopt},
        ReaderCase{"duplicate_v", object(kBase + ",\"v\":1"), std::nullopt},
        ReaderCase{"duplicate_updated_at", object(kBase + ",\"updated_at\":1,\"updated_at\":1"), std::nullopt},
        ReaderCase{"unknown_key_nested_object", object(kBase + ",\"extra\":{\"v\":2,\"a\":[1,{\"b\":null}]}"), 0},
        ReaderCase{"unknown_key_scalar", object("\"x\":true," + kBase + ",\"y\":1.5e3"), 0},
        ReaderCase{"unknown_key_malformed", object(kBase + ",\"extra\":[1,}"), std::nullopt},
        ReaderCase{"unknown_key_bare_word", object(kBase + ",\"extra\":nope"), std::nullopt},
        ReaderCase{"key_case_matters", object("\"V\":1,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"known_key_holding_object", object(kBase + ",\"updated_at\":{}"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Numeric fields must be written as plain integers. 1.0 and 1e0 both equal one, yet are refused as
// a version, and so is the string "1". The time covers the full int64_t range: 9223372036854775807
// is read exactly, while one more is refused instead of being wrapped or clamped. An explicit null
// is refused too, so it is not the same as leaving updated_at out, which gives 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RecordReader,
    ::testing::Values(
        ReaderCase{"v_float", object("\"v\":1.0,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"v_exponent", object("\"v\":1e0,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"v_string", object("\"v\":\"1\",\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"v_two", object("\"v\":2,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)), std::nullopt},
        ReaderCase{"v_256", object("\"v\":256,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"v_negative", object("\"v\":-1,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"v_null", object("\"v\":null,\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"updated_at_negative", object(kBase + ",\"updated_at\":-5"), -5},
        ReaderCase{"updated_at_max", object(kBase + ",\"updated_at\":9223372036854775807"), INT64_MAX},
        ReaderCase{"updated_at_min", object(kBase + ",\"updated_at\":-9223372036854775808"), INT64_MIN},
        ReaderCase{"updated_at_over_max", object(kBase + ",\"updated_at\":9223372036854775808"), std::nullopt},
        ReaderCase{"updated_at_under_min", object(kBase + ",\"updated_at\":-9223372036854775809"), std::nullopt},
        ReaderCase{"updated_at_huge", object(kBase + ",\"updated_at\":99999999999999999999999"), std::nullopt},
        ReaderCase{"updated_at_fraction", object(kBase + ",\"updated_at\":1.5"), std::nullopt},
        ReaderCase{"updated_at_null", object(kBase + ",\"updated_at\":null"), std::nullopt},
        ReaderCase{"updated_at_string", object(kBase + ",\"updated_at\":\"5\""), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Well-formed values under an unknown key are skipped whatever their
// magnitude or escapes; as a record field the same values stay unreadable.
const std::string kHugeInteger = "1" + std::string(400, '0');
// 1e400 is beyond the largest double, about 1.8e308, and 1e-400 is below the smallest, so a parser
// that converts the numbers it skips would fail or lose them. kHugeInteger has 401 digits for the
// same reason. Lone surrogates are valid escape syntax but have no UTF-8 form, which is why they
// pass under an unknown key and fail inside user_id. A key made of v plus a surrogate is simply
// another unknown key, not a second "v".
INSTANTIATE_TEST_SUITE_P(
    UnknownValues, RecordReader,
    ::testing::Values(
        ReaderCase{"huge_exponent", object("\"extra\":1e400," + kBase), 0},
        ReaderCase{"huge_negative_exponent", object(kBase + ",\"extra\":-1e400"), 0},
        ReaderCase{"tiny_exponent", object(kBase + ",\"extra\":1e-400"), 0},
        ReaderCase{"huge_integer", object(kBase + ",\"extra\":" + kHugeInteger), 0},
        ReaderCase{"huge_numbers_nested", object(kBase + ",\"extra\":{\"a\":[1E+999,{\"b\":-" + kHugeInteger + ".5}]}"),
                   0},
        ReaderCase{"lone_high_surrogate", object(kBase + ",\"extra\":\"\\ud800\""), 0},
        ReaderCase{"lone_low_surrogate", object(kBase + ",\"extra\":\"x\\uDC00y\""), 0},
        ReaderCase{"high_surrogate_then_letter", object(kBase + ",\"extra\":[\"\\ud800\\u0041\"]"), 0},
        ReaderCase{"two_high_surrogates", object(kBase + ",\"extra\":\"\\ud800\\ud800\\udc00\""), 0},
        ReaderCase{"surrogate_in_unknown_key", object("\"\\udfff\":1," + kBase), 0},
        ReaderCase{"surrogate_pair_kept", object(kBase + ",\"extra\":\"\\ud83d\\ude00\""), 0},
        ReaderCase{"escaped_quote_then_number", object(kBase + ",\"extra\":\"\\\"1e400\""), 0},
        ReaderCase{"updated_at_huge_exponent", object(kBase + ",\"updated_at\":1e400"), std::nullopt},
        ReaderCase{"v_huge_integer",
                   object("\"v\":" + kHugeInteger + ",\"user_id\":" + q(kId) + ",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"array_updated_at_huge", "[1," + q(kId) + "," + q(kToken) + ",-1e400]", std::nullopt},
        ReaderCase{"user_id_lone_surrogate", object("\"v\":1,\"user_id\":\"a\\ud800\",\"refresh_token\":" + q(kToken)),
                   std::nullopt},
        ReaderCase{"known_key_spelled_with_surrogate", object(kBase + ",\"v\\ud800\":1"), 0},
        // Still malformed, whatever the magnitude.
        ReaderCase{"fraction_without_digits", object(kBase + ",\"extra\":1.e400"), std::nullopt},
        ReaderCase{"exponent_without_digits", object(kBase + ",\"extra\":1e"), std::nullopt},
        ReaderCase{"leading_zero", object(kBase + ",\"extra\":01e400"), std::nullopt},
        ReaderCase{"leading_dot", object(kBase + ",\"extra\":.5e400"), std::nullopt},
        ReaderCase{"two_numbers", object(kBase + ",\"extra\":1e400 1"), std::nullopt},
        ReaderCase{"short_escape", object(kBase + ",\"extra\":\"\\ud80\""), std::nullopt},
        ReaderCase{"huge_number_as_key", object(kBase + ",1e400:1"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Only space, tab, carriage return and line feed may surround the value, so a form feed, a byte
// order mark or a comment makes the text unreadable. The trailing NUL is built with std::string(1,
// '\0'), because a plain "\0" literal would be taken as an empty C string and add nothing. It
// shows that the reader goes by the length of the text and does not stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Surroundings, RecordReader,
    ::testing::Values(ReaderCase{"white_space_around", " \r\n\t" + object(kBase) + " \n\t\r ", 0},
                      ReaderCase{"second_object", object(kBase) + object(kBase), std::nullopt},
                      ReaderCase{"trailing_comma", object(kBase) + ",", std::nullopt},
                      ReaderCase{"trailing_letter", object(kBase) + " x", std::nullopt},
                      ReaderCase{"trailing_nul", object(kBase) + std::string(1, '\0'), std::nullopt},
                      ReaderCase{"byte_order_mark", "\xEF\xBB\xBF" + object(kBase), std::nullopt},
                      ReaderCase{"form_feed_is_not_white_space", "\f" + object(kBase), std::nullopt},
                      ReaderCase{"comment", "/*c*/" + object(kBase), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Each row varies one field and keeps the other valid, so the verdict can be traced to the field
// named in the row.
struct FieldCase {
  const char* name;
  std::string user_id;
  std::string token;
  bool valid;
};

class RecordField : public ::testing::TestWithParam<FieldCase> {};

// The constructor and the reader apply the same rules.
TEST_P(RecordField, ConstructorAndReaderAgree) {
  // The values go into the JSON text unescaped, so a new row must not hold a quote, a backslash or
  // a control character. Such a row would test the JSON syntax and not the field rule.
  const auto& c = GetParam();
  // Both calls are held to the same flag. If one side became stricter, the program could store a
  // record that it then refuses to read, or read one that it could not have made.
  EXPECT_EQ(shared_record_new(c.user_id, c.token).has_value(), c.valid);
  const std::string text = "{\"v\":1,\"user_id\":\"" + c.user_id + "\",\"refresh_token\":\"" + c.token + "\"}";
  EXPECT_EQ(parse_shared_record_text(text).has_value(), c.valid);
}

// A user id has 1 to 64 bytes and a token 16 to 4096, and each limit is tested on both sides. The
// bad-character rows keep their length within bounds, so only the character can cause the refusal:
// "abcdefgh ijklmnop" is 17 bytes long. An equals sign is accepted in the middle of a token, which
// is looser than HTTP's token68, where it may only pad the end.
INSTANTIATE_TEST_SUITE_P(Bounds, RecordField,
                         ::testing::Values(FieldCase{"user_id_64", std::string(64, 'a'), kToken, true},
                                           FieldCase{"user_id_65", std::string(65, 'a'), kToken, false},
                                           FieldCase{"user_id_empty", "", kToken, false},
                                           FieldCase{"user_id_dot", "a.b", kToken, false},
                                           FieldCase{"user_id_space", "a b", kToken, false},
                                           FieldCase{"user_id_non_ascii", "\xC3\xA9t\xC3\xA9", kToken, false},
                                           FieldCase{"token_16", kId, std::string(16, 'x'), true},
                                           FieldCase{"token_4096", kId, std::string(4096, 'x'), true},
                                           FieldCase{"token_15", kId, std::string(15, 'x'), false},
                                           FieldCase{"token_4097", kId, std::string(4097, 'x'), false},
                                           FieldCase{"token_space", kId, "abcdefgh ijklmnop", false},
                                           FieldCase{"token_percent", kId, "abcdefgh%ijklmnop", false},
                                           FieldCase{"token_comma", kId, "abcdefgh,ijklmnop", false},
                                           FieldCase{"token_non_ascii", kId, "abcdefgh\xC3\xA9ijklmnop", false},
                                           FieldCase{"token_equals_inside", kId, "abcdefgh=ijklmnop", true},
                                           FieldCase{"token_all_token68", kId, "AZaz09+-./=_~AZaz09", true}),
                         [](const auto& info) { return info.param.name; });

TEST(Token68, Alphabet) {
  // The check covers the alphabet alone, so empty text passes here. The minimum of 16 bytes is
  // enforced where a record is built or read.
  EXPECT_TRUE(is_token68(""));
  EXPECT_TRUE(is_token68("AZaz09+-./=_~"));
  // The last entry has its bad byte in the middle and a good one at each end, so it fails only if
  // the whole text is scanned.
  for (const char* bad : {" ", "%", ",", "\"", ":", "\x7f", "\xC3\xA9", "a\nb"}) EXPECT_FALSE(is_token68(bad)) << bad;
}

TEST(SharedRecordNew, StampsVersionAndTime) {
  // The clock is read on both sides of the call, so the stamp can be checked by range without a
  // fixed time. A stamp in seconds instead of milliseconds would fall far below the first reading.
  const int64_t before = now_unix_ms();
  const auto r = shared_record_new(kId, kToken);
  const int64_t after = now_unix_ms();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 1);
  EXPECT_GE(r->updated_at, before);
  EXPECT_LE(r->updated_at, after);
}

TEST(SharedRecordJson, CompactInKeyOrderAndReadBack) {
  // The values include both ends of the range and 0. A zero time is written out as "updated_at":0
  // and not dropped, although the reader would give 0 for a missing one.
  for (const int64_t t : {int64_t{0}, int64_t{-5}, INT64_MIN, INT64_MAX, int64_t{1700000000123}}) {
    // The extra characters are all valid in a token. The slash matters most, since some JSON
    // writers escape it as \/ and the exact comparison below would then fail.
    const SharedRecord r{1, kId, kToken + "=/+~", t};
    const std::string json = shared_record_to_json(r);
    // Compared as text and not as parsed JSON, which pins the key order and the absence of blanks.
    // For -5 the text ends in "updated_at":-5}.
    EXPECT_EQ(json, "{\"v\":1,\"user_id\":\"" + kId + "\",\"refresh_token\":\"" + kToken +
                        "=/+~\",\"updated_at\":" + std::to_string(t) + "}");
    const auto back = parse_shared_record_text(json);
    ASSERT_TRUE(back) << json;
    EXPECT_EQ(*back, r);
  }
}

TEST(SharedRecordJson, EscapesTextsAndFailsEmptyOnNonUtf8) {
  // The writer does not apply the field rules: this id has forbidden characters and the token is
  // only two bytes long, yet both are written with JSON escapes. Validity is the business of the
  // constructor and the reader.
  const SharedRecord r{1, "a\"b\\c", "t\n", 0};
  EXPECT_EQ(shared_record_to_json(r),
            "{\"v\":1,\"user_id\":\"a\\\"b\\\\c\",\"refresh_token\":\"t\\n\",\"updated_at\":0}");
  // The byte 0xff cannot occur in UTF-8. The writer answers with empty text instead of throwing or
  // substituting a character, so callers have to treat an empty result as failure.
  EXPECT_EQ(shared_record_to_json(SharedRecord{1, "\xff", kToken, 0}), "");
}

}  // namespace
}  // namespace velto::signin
