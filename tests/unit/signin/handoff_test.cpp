// The hand-off address: next-path reduction, strict encoding, the address.
#include "velto/signin/url/handoff.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "framework/url/url.hpp"
#include "velto/signin/net/sso_client.hpp"

namespace velto::signin {
namespace {

// Plain C strings end at the first NUL, so inputs that contain one are checked outside the tables.
struct PathCase {
  const char* input;
  const char* expected;
};

TEST(SanitizeNextPath, ReducesAnyAddressToAPathOnTheOrigin) {
  const PathCase cases[] = {
      {"https://app.velto.example/app/logs?standalone=1&sv=1.0.0.3", "/app/logs?standalone=1&sv=1.0.0.3"},
      {"https://app.velto.example", "/"},
      {"https://app.velto.example?a=1", "/?a=1"},
      {"https://app.velto.example#x", "/#x"},
      {"https://app.velto.example:8443/p", "/p"},
      {"https://app.velto.example//x/y", "/x/y"},
      {"https://app.velto.example////", "/"},
      {"  /a/b  ", "/a/b"},
      {"\u3000\u00a0\t/a/b\u2028\n\u0085", "/a/b"},  // Unicode white space, not only ASCII
      {"\u200b/a", "/a"},                            // a zero-width space is no white space: dropped as host
      {"a/b", "/b"},
      {"logs", "/"},
      {"?q", "/?q"},
      {"#", "/#"},
      {"", "/"},
      {"   ", "/"},
      {"/a?next=https://x/y", "/y"},
      {"//evil.example/p", "/evil.example/p"},
      {"https:///\\evil", "/evil"},
      {"https://app.velto.example/\\evil.example/x", "/evil.example/x"},
      {"/\\/\\a\\b", "/a\\b"},  // only the leading run goes
      {"/\t/evil", "/evil"},
      {"javascript://%0aalert(1)", "/"},
      {"/é/ü?x=ß", "/é/ü?x=ß"},
      // Bytes that are not UTF-8 stay; the white space around them still goes.
      {"\xba\x07#\n", "/#"},
      {"\xc0\xa0/a", "/a"},  // an overlong blank is no blank: dropped with the host
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    EXPECT_EQ(sanitize_next_path(tc.input), tc.expected);
  }
}

// What a browser makes of next: resolved against the service's own address
// it must stay on the service's origin, however the start address was built.
TEST(SanitizeNextPath, NextResolvesOnTheServicesOrigin) {
  const auto base = vx::url::parse_url(sso_origin() + "/");
  ASSERT_TRUE(base);
  // Browsers read a backslash in an https address as a slash and drop tabs and line breaks, so a
  // next of "/\evil.example" would lead to another host. The starts mix these forms before and
  // after the host.
  const char* starts[] = {
      "https://app.velto.example/\\evil.example/x",
      "https://app.velto.example/\\\\evil.example/x",
      "https://app.velto.example//\\evil.example",
      "https://app.velto.example/\\/evil.example",
      "https://app.velto.example/\t/evil.example",
      "https://app.velto.example/\n\\evil.example",
      "https://app.velto.example/\r\n/evil.example",
      "https://app.velto.example/\t\\\t/\revil.example",
      "https://app.velto.example\\/evil.example",
      "https://app.velto.example/%5C%5Cevil.example",
      "https://app.velto.example/.//evil.example",
      "https://app.velto.example?//evil.example",
      "https:///\\evil.example",
      "/\\evil.example",
      "\\\\evil.example/\\evil.example",
      "//evil.example",
      "///evil.example",
      "a:\\\\evil.example",
      "https://app.velto.example/\u3000/evil.example",
  };
  for (const char* start : starts) {
    SCOPED_TRACE(start);
    const std::string next = sanitize_next_path(start);
    const auto resolved = vx::url::parse_url(next, &*base.url);
    ASSERT_TRUE(resolved) << next << ": " << resolved.error;
    EXPECT_EQ(resolved.url->origin().serialize(), base.url->origin().serialize())
        << next << " resolves to " << resolved.url->href();
    // A relative text without the slash could resolve to the same origin too, so the origin check
    // alone would not catch it.
    EXPECT_EQ(next[0], '/');
  }
}

TEST(SanitizeNextPath, InvalidUtf8AtTheEndsIsKept) {
  // The two bytes e3 80 begin the three-byte ideographic space; cut short, they are not white
  // space and stay.
  EXPECT_EQ(sanitize_next_path("/a\xe3\x80"), "/a\xe3\x80");
  // The stray byte goes because it stands where a host would, before the first slash.
  EXPECT_EQ(sanitize_next_path("\x80/a"), "/a");
  // The explicit length keeps the NUL in the string.
  EXPECT_EQ(sanitize_next_path(std::string("/a\0", 3)), std::string("/a\0", 3));
}

// Encoding works byte by byte, so é, two bytes in UTF-8, gives two escapes. A percent sign is
// itself encoded, so a second pass over the same text would change it again.
TEST(PercentEncodeStrict, KeepsOnlyUnreservedBytes) {
  const PathCase cases[] = {
      {"a b", "a%20b"},
      {"é", "%C3%A9"},
      {"-._~", "-._~"},
      {"+/=", "%2B%2F%3D"},
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"/app/logs?standalone=1&sv=1.0.0.3", "%2Fapp%2Flogs%3Fstandalone%3D1%26sv%3D1.0.0.3"},
      {"%\x7f\xff", "%25%7F%FF"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    EXPECT_EQ(percent_encode_strict(tc.input), tc.expected);
  }
  EXPECT_EQ(percent_encode_strict(std::string("\0", 1)), "%00");
}

TEST(PercentEncodeStrict, EveryByteAloneAndInText) {
  constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    char hex[4];
    // Formatting the int keeps the value within 0 to 255, so two digits always suffice and hex
    // holds the percent sign, the digits and the NUL.
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    const std::string one = kUnreserved.find(byte) != std::string_view::npos ? byte : std::string(hex);
    EXPECT_EQ(percent_encode_strict(byte), one) << "byte " << b;
    // Unreserved neighbours on both sides show that a byte is encoded the same way inside a text
    // as alone.
    EXPECT_EQ(percent_encode_strict("a" + byte + "~"), "a" + one + "~") << "byte " << b;
  }
}

TEST(SessionHandoffUrl, CarriesTicketAndNextInThatOrder) {
  // The path is reduced first and encoded when the address is built, so its own ? and & stay
  // inside the next value instead of starting further parameters.
  const std::string next = sanitize_next_path("https://app.velto.example/app/logs?standalone=1&sv=1.0.0.3");
  EXPECT_EQ(
      session_handoff_url("Tk-1._~zZ09abcdef", next),
      sso_origin() + "/api/sso/session?ticket=Tk-1._~zZ09abcdef&next=%2Fapp%2Flogs%3Fstandalone%3D1%26sv%3D1.0.0.3");
  // The ticket is encoded too: a raw & would end it early and a raw # would cut off the rest of
  // the query.
  EXPECT_EQ(session_handoff_url("a+b/c=&d#", "/"),
            sso_origin() + "/api/sso/session?ticket=a%2Bb%2Fc%3D%26d%23&next=%2F");
  // The expectations above are built from sso_origin() and would follow any change to it, so the
  // literal is checked here.
  EXPECT_EQ(sso_origin(), "https://app.velto.example");
}

}  // namespace
}  // namespace velto::signin
