#include <gtest/gtest.h>

#include "framework/acl/label_pattern.hpp"

namespace vx::acl {
namespace {

struct LabelCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(LabelPattern, MatchesWholeLabelCaseSensitively) {
  const LabelCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"velto-battle-*", "velto-battle-", true},
      {"velto-battle-*", "velto-battle-x", true},
      {"velto-battle-*", "velto-battle-a.b/c", true},
      {"velto-battle-*", "velto-battle", false},
      {"velto-battle-*", "Velto-battle-x", false},
      {"velto-battle-*", "xvelto-battle-", false},
      {"private-*", "private-", true},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXcYb", false},
      {"w?n", "win", true},
      {"w?n", "wn", false},
      {"w?n", "wiin", false},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[!abc]x", "dx", true},
      {"[!abc]x", "ax", false},
      {"[a-c]9", "c9", true},
      {"[a-c]9", "d9", false},
      // No flags: '/' and a leading '.' are ordinary characters.
      {"*", "a/b", true},
      {"*x", ".x", true},
  };
  for (const auto& c : cases) {
    auto pattern = label_pattern_new(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(label_pattern_match(pattern.value(), c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

TEST(LabelPattern, RefusesNulInPatternAndLabel) {
  EXPECT_FALSE(label_pattern_new(std::string_view("main\0*", 6)));
  auto star = label_pattern_new("main*");
  ASSERT_TRUE(star);
  // A NUL would hide the rest of the label from the matcher.
  EXPECT_FALSE(label_pattern_match(star.value(), std::string("main\0evil", 9)));
}

}  // namespace
}  // namespace vx::acl
