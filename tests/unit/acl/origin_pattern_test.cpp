#include <gtest/gtest.h>

#include "framework/acl/origin_pattern.hpp"

namespace vx::acl {
namespace {

url::Url parsed(const std::string& text) {
  auto outcome = url::parse_url(text);
  EXPECT_TRUE(outcome) << text << ": " << outcome.error;
  return outcome ? *outcome.url : url::Url{};
}

TEST(OriginPattern, BareOriginLeavesEverythingButTheOriginOpen) {
  auto p = origin_pattern_parse("https://App.Velto.example");
  ASSERT_TRUE(p) << p.error().text;
  const OriginPattern& o = p.value();
  EXPECT_EQ(o.text(), "https://App.Velto.example");
  EXPECT_FALSE(o.protocol().is_any());
  EXPECT_FALSE(o.hostname().is_any());
  EXPECT_EQ(o.port_rule(), OriginPattern::PortRule::Default);
  for (const Glob* g : {&o.username(), &o.password(), &o.pathname(), &o.search(), &o.hash()}) EXPECT_TRUE(g->is_any());
}

TEST(OriginPattern, PortForms) {
  struct {
    const char* text;
    OriginPattern::PortRule rule;
    uint16_t port;
  } cases[] = {
      {"https://h.example", OriginPattern::PortRule::Default, 0},
      {"https://h.example:", OriginPattern::PortRule::Default, 0},
      {"https://h.example:443", OriginPattern::PortRule::Default, 0},
      {"http://h.example:80/", OriginPattern::PortRule::Default, 0},
      {"https://h.example:80", OriginPattern::PortRule::Exact, 80},
      {"https://h.example:8443", OriginPattern::PortRule::Exact, 8443},
      {"https://h.example:*", OriginPattern::PortRule::Any, 0},
  };
  for (const auto& c : cases) {
    auto p = origin_pattern_parse(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p.value().port_rule(), c.rule) << c.text;
    if (c.rule == OriginPattern::PortRule::Exact) {
      EXPECT_EQ(p.value().port(), c.port) << c.text;
    }
  }
}

TEST(OriginPattern, RejectsWhatItCannotRead) {
  for (const char* text :
       {"", "app.velto.example", "://h.example", "https://", "https:///path", "https://h:99999", "https://h:44x",
        "https://h:-1", "https://(a|b).example", "https://h{s}?.example", "https://h.example/:id",
        "https://h.example/a+", "https://[::1", "https://[::1]x", "https://h\xc3\xa9.example", "https://h ex.example",
        "https://h.example/a\\", "\thttps://h.example", "https://h.example\n"}) {
    auto p = origin_pattern_parse(text);
    EXPECT_FALSE(p) << "accepted " << text;
    if (!p) {
      EXPECT_FALSE(p.error().text.empty());
    }
  }
}

struct MatchCase {
  const char* pattern;
  const char* address;
  bool matches;
};

TEST(OriginPattern, TestsAllComponentsOfTheNormalisedAddress) {
  const MatchCase cases[] = {
      {"https://app.velto.example", "https://app.velto.example", true},
      {"https://app.velto.example", "https://app.velto.example:443/", true},
      {"https://app.velto.example", "https://APP.velto.example", true},
      {"https://app.velto.example", "https://app.velto.example/app/logs?standalone=1&sv=1.0.0.3#top", true},
      {"https://app.velto.example", "https://user:secret@app.velto.example/", true},
      {"https://app.velto.example", "https://app.velto.example:8443", false},
      {"https://app.velto.example", "http://app.velto.example", false},
      {"https://app.velto.example", "wss://app.velto.example", false},
      {"https://app.velto.example", "https://app.velto.example.evil.test", false},
      {"https://app.velto.example", "https://xapp.velto.example", false},
      {"https://app.velto.example", "https://app.velto.example./", false},
      {"https://*.velto.example", "https://a.velto.example", true},
      {"https://*.velto.example", "https://a.b.velto.example/x?y#z", true},
      {"https://*.velto.example", "https://velto.example", false},
      {"https://*.velto.example", "https://evilvelto.example", false},
      {"https://*.velto.example", "https://velto.example.evil.test", false},
      {"https://*.velto.example", "https://a.velto.example:8443", false},
      {"https://x*y*z.example", "https://x1y2z.example", true},
      {"https://x*y*z.example", "https://xyz.example", true},
      {"https://x*y*z.example", "https://xzy.example", false},
      {"https://h.example:8443", "https://h.example:8443/", true},
      {"https://h.example:8443", "https://h.example/", false},
      {"https://h.example:*", "https://h.example:1/", true},
      {"https://h.example:*", "https://h.example/", true},
      {"*://h.example", "http://h.example/", true},
      {"https://h.example/app/*", "https://h.example/app/logs", true},
      {"https://h.example/app/*", "https://h.example/app", false},
      {"https://h.example/app/*", "https://h.example/other/app/", false},
      {"https://h.example/a\\*b", "https://h.example/a*b", true},
      {"https://h.example/a\\*b", "https://h.example/axb", false},
      {"https://h.example/?q=1", "https://h.example/any?q=1", true},
      {"https://h.example/?q=1", "https://h.example/any?q=2", false},
      {"https://h.example#top", "https://h.example/#top", true},
      {"https://h.example#top", "https://h.example/#bottom", false},
      {"https://u:p@h.example", "https://u:p@h.example/", true},
      {"https://u:p@h.example", "https://h.example/", false},
      {"https://[::1]", "https://[0:0::1]/", true},
      {"https://[::1]", "https://127.0.0.1/", false},
      // A literal host is read as an address's host is.
      {"https://[::0001]", "https://[::1]/", true},
      {"https://2", "https://0.0.0.2/", true},
      {"https://0x7f.1", "https://127.0.0.1/", true},
  };
  for (const auto& c : cases) {
    auto p = origin_pattern_parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error().text;
    EXPECT_EQ(origin_pattern_test(p.value(), parsed(c.address)), c.matches) << c.pattern << " vs " << c.address;
  }
}

TEST(OriginPattern, AddressWithoutHostMatchesNoNamedHost) {
  auto p = origin_pattern_parse("*://h.example");
  ASSERT_TRUE(p);
  EXPECT_FALSE(origin_pattern_test(p.value(), parsed("data:text/plain,h.example")));
  EXPECT_FALSE(origin_pattern_test(p.value(), parsed("file:///h.example")));
}

}  // namespace
}  // namespace vx::acl
