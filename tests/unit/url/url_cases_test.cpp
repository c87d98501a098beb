// What the shell itself relies on when it judges addresses and origins.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/url/url.hpp"

namespace {

using vx::url::HostKind;
using vx::url::parse_url;

struct Case {
  const char* input;
  const char* href;  // nullptr when parsing must fail
  const char* host;  // url_host(), nullptr for none; or the failure name
};

// gtest finds this by argument-dependent lookup and prints the input in its messages; without it a
// failing case would show up as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class ParseCase : public testing::TestWithParam<Case> {};

TEST_P(ParseCase, ParsesAsTheEngineWould) {
  const Case& c = GetParam();
  const auto out = parse_url(c.input);
  if (c.href == nullptr) {
    // The streamed text is evaluated only when the assertion fails, that is when a URL exists, so
    // reading out.url is fine here. The same holds for `*host` further down.
    ASSERT_FALSE(out) << "parsed as " << out.url->href();
    // In rows without an href, host holds the expected error text, so it must not be null there.
    EXPECT_EQ(out.error, c.host);
    return;
  }
  ASSERT_TRUE(out) << out.error;
  EXPECT_EQ(out.url->href(), c.href);
  // url_host gives the bare host: for the row with port 8443 the href keeps the port and the host
  // does not.
  const auto host = vx::url::url_host(*out.url);
  if (c.host == nullptr) {
    EXPECT_FALSE(host.has_value()) << *host;
  } else {
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(*host, c.host);
  }
}

// Some rows worked through: port 00443 is read as 443, the https default, and vanishes from the
// href, while 65536 is one above the highest port. In 0x7f.1 the first part is 127 and the last
// fills the other three bytes, giving 127.0.0.1. What stands before an @ in the authority is user
// information, so the host is what follows it. A backslash counts as a slash in https, so in
// evil.test\@ it ends the host and the rest becomes the path. Tabs and newlines inside the address
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Shell, ParseCase,
    testing::Values(
        Case{"HTTPS://APP.Velto.EXAMPLE/App/Logs?X=1", "https://app.velto.example/App/Logs?X=1", "app.velto.example"},
        Case{"https://app.velto.example:443/", "https://app.velto.example/", "app.velto.example"},
        Case{"https://app.velto.example:8443/", "https://app.velto.example:8443/", "app.velto.example"},
        Case{"https://app.velto.example:00443/", "https://app.velto.example/", "app.velto.example"},
        Case{" \t\x01https://app.velto.example/a \x1f\n", "https://app.velto.example/a", "app.velto.example"},
        Case{"https://app.velto.example@evil.test/", "https://app.velto.example@evil.test/", "evil.test"},
        Case{"https://app.velto.example:x@evil.test/", "https://app.velto.example:x@evil.test/", "evil.test"},
        Case{"https:\\\\evil.test\\app.velto.example", "https://evil.test/app.velto.example", "evil.test"},
        Case{"https://evil.test\\@app.velto.example/", "https://evil.test/@app.velto.example/", "evil.test"},
        Case{"ht\ttps://app.velto\n.exam\rple/l\tog", "https://app.velto.example/log", "app.velto.example"},
        Case{"https://app%2Evelto%2eexample/", "https://app.velto.example/", "app.velto.example"},
        Case{"https://%61pp.velto.example/", "https://app.velto.example/", "app.velto.example"},
        Case{"https://app.velto.example%2F.evil.test/", nullptr, "invalid domain character"},
        Case{"https://app.velto.example%00/", nullptr, "invalid domain character"},
        Case{"https://app.velto.example#@evil.test/", "https://app.velto.example/#@evil.test/", "app.velto.example"},
        Case{"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1"},
        Case{"https://[0:0::1]:8443/", "https://[::1]:8443/", "[::1]"},
        Case{"javascript:alert(1)//https://app.velto.example/", "javascript:alert(1)//https://app.velto.example/",
             nullptr},
        Case{"/app/logs", nullptr, "relative URL without a base"},
        Case{"//app.velto.example/app/logs", nullptr, "relative URL without a base"},
        Case{"", nullptr, "relative URL without a base"}, Case{"https://", nullptr, "empty host"},
        Case{"https://user@/", nullptr, "empty host"},
        Case{"https://app.velto.example:65536/", nullptr, "port out of range"},
        Case{"https://app.velto.example:44x/", nullptr, "invalid port"},
        Case{"https://app velto.example/", nullptr, "invalid domain character"},
        Case{"https://[::1/", nullptr, "unclosed IPv6 address"},
        Case{"https://[::1::2]/", nullptr, "invalid IPv6 address"},
        Case{"https://1.2.3.256/", nullptr, "invalid IPv4 address"}, Case{"https://xn--/", nullptr, "invalid domain"},
        Case{"foo://a b/", nullptr, "invalid host character"},
        // Hosts go through UTS #46 as in the engine: full-width text folds to
        // the panel host, symbols are allowed, the bidi rule still applies.
        Case{"https://\xef\xbd\x81pp\xef\xbc\x8evelto.example/", "https://app.velto.example/", "app.velto.example"},
        Case{"https://B\xc3\xbc"
             "cher.example/",
             "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        Case{"https://fa\xc3\x9f.example/", "https://xn--fa-hia.example/", "xn--fa-hia.example"},
        Case{"https://\xe2\x98\x83.example/", "https://xn--n3h.example/", "xn--n3h.example"},
        Case{"https://\xe2\x98\x83\xd7\x90.example/", nullptr, "invalid domain"},
        Case{"https://xn--a.example/", nullptr, "invalid domain"}));

// Malformed UTF-8 (say, from a command line) is read as U+FFFD, never a crash.
TEST(ParseUrl, MalformedUtf8BecomesReplacementCharacter) {
  // Each broken sequence gives U+FFFD, written %EF%BF%BD: one for the lone FF, one for C3 cut off
  // by the question mark, one for E2 82 cut off by the hash. ED A0 80 would encode a surrogate,
  // which UTF-8 forbids from its second byte on, so its three bytes give three.
  const auto out = parse_url("https://app.velto.example/\xff\xc3?\xe2\x82#\xed\xa0\x80");
  ASSERT_TRUE(out) << out.error;
  EXPECT_EQ(out.url->href(), "https://app.velto.example/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a host the replacement character is not allowed, so there the same kind of input fails to
  // parse.
  EXPECT_FALSE(parse_url("https://\xff.example/"));
}

TEST(ParseUrl, RelativeReferenceResolvesAgainstBase) {
  // The base has both a path of two segments and a query, so the cases can show which of them a
  // reference keeps.
  const auto base = parse_url("https://app.velto.example/app/logs?standalone=1&sv=1.0.0.3");
  ASSERT_TRUE(base);
  // Against /app/logs, "../x" drops "logs" and then "app", leaving /x. "?q" keeps the path and
  // replaces the query; "#f" keeps both. Two slashes, or two backslashes, replace the host and
  // keep the scheme. "https:other" repeats the base's scheme without slashes and is therefore
  // resolved like the plain path "other".
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"../x", "https://app.velto.example/x"},
      {"?q", "https://app.velto.example/app/logs?q"},
      {"#f", "https://app.velto.example/app/logs?standalone=1&sv=1.0.0.3#f"},
      {"//play.velto.example", "https://play.velto.example/"},
      {"\\\\evil.test/x", "https://evil.test/x"},
      {"https:other", "https://app.velto.example/app/other"},
  };
  for (const auto& c : cases) {
    const auto out = parse_url(c.input, &*base.url);
    ASSERT_TRUE(out) << c.input << ": " << out.error;
    EXPECT_EQ(out.url->href(), c.href) << c.input;
  }
}

TEST(ParseUrl, OriginOfSpecialOpaqueAndBlobUrls) {
  // An https or http origin is scheme, host and port, with a default port such as 443 left out. A
  // blob URL takes the origin of the address inside it, but only for web schemes: with ftp inside
  // it is opaque. The other schemes listed are opaque too, and an opaque origin serializes as
  // "null".
  const struct {
    const char* input;
    const char* origin;
    bool opaque;
  } cases[] = {
      {"https://APP.velto.example:443/a?b#c", "https://app.velto.example", false},
      {"https://app.velto.example:8443/", "https://app.velto.example:8443", false},
      {"http://app.velto.example/", "http://app.velto.example", false},
      {"blob:https://app.velto.example/uuid", "https://app.velto.example", false},
      {"blob:ftp://app.velto.example/", "null", true},
      {"velto://localhost/index.html", "null", true},
      {"file:///etc/passwd", "null", true},
      {"data:text/html,hi", "null", true},
  };
  for (const auto& c : cases) {
    const auto out = parse_url(c.input);
    ASSERT_TRUE(out) << c.input;
    const auto origin = out.url->origin();
    EXPECT_EQ(origin.serialize(), c.origin) << c.input;
    // Checked apart from the text, since callers can read the flag without serializing.
    EXPECT_EQ(origin.opaque, c.opaque) << c.input;
  }
  const auto u = parse_url("https://app.velto.example:8443/");
  ASSERT_TRUE(u);
  // Compares the fields themselves, with the port as a number, which the serialized text above
  // cannot show.
  EXPECT_EQ(u.url->origin(), (vx::url::Origin{false, "https", "app.velto.example", 8443}));
  EXPECT_EQ(u.url->host_kind, HostKind::Domain);
}

}  // namespace
