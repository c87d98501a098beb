#include <gtest/gtest.h>

#include "config/semver.hpp"

namespace velto::config {
namespace {

TEST(ParseSemver, ReadsTheThreeNumbersAndBothTails) {
  struct {
    const char* text;
    uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  } cases[] = {
      {"1.0.0", 1, 0, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
      {"1.0.0-alpha-beta", 1, 0, 0, "alpha-beta", ""},
      {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
      {"1.2.3+build.007", 1, 2, 3, "", "build.007"},
      {"1.2.3-rc.1+exp.sha-5114f85", 1, 2, 3, "rc.1", "exp.sha-5114f85"},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text;
    EXPECT_EQ(v.value().major, c.major) << c.text;
    EXPECT_EQ(v.value().minor, c.minor) << c.text;
    EXPECT_EQ(v.value().patch, c.patch) << c.text;
    EXPECT_EQ(v.value().pre_release, c.pre) << c.text;
    EXPECT_EQ(v.value().build, c.build) << c.text;
  }
}

TEST(ParseSemver, RefusesEverythingElse) {
  for (const char* text : {"",           "1",         "1.0",        "1.0.0.3",   "v1.0.0",
                           " 1.0.0",     "1.0.0 ",    "01.0.0",     "1.00.0",    "1.0.01",
                           "1..0",       "1.0.0-",    "1.0.0+",     "1.0.0-+b",  "1.0.0-01",
                           "1.0.0-a..b", "1.0.0-a_b", "1.0.0+b..c", "1.0.0+b_c", "18446744073709551616.0.0",
                           "-1.0.0",     "1.-0.0",    "1.0.x"}) {
    auto v = parse_semver(text);
    EXPECT_FALSE(v) << "accepted \"" << text << "\"";
    if (!v) {
      EXPECT_NE(v.error().text.find("invalid version"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velto::config
