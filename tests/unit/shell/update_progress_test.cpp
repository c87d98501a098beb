/*
 * Checks how two unsigned counts become a rounded percentage and the exact JSON text that carries
 * both counts along with it.
 */
#include "src/main/update_progress.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

// At this size received * 100 wraps in 64 bits, so kMax of kMax giving 100 rules out a plain
// multiply and divide.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(UpdatePercent, Table) {
  struct Case {
    uint64_t received, total;
    int32_t expected;
  } cases[] = {
      {0, 0, -1},  {5, 0, -1},      {kMax, 0, -1},    // no size announced
      {0, 200, 0}, {1, 200, 1},     {199, 200, 100},  // halves go up: 0.5 → 1, 99.5 → 100
      {3, 200, 2}, {200, 200, 100}, {201, 200, 100},  // 1.5 → 2
      {1, 3, 33},  {2, 3, 67},      {kMax, 1, 100},  {1, kMax, 0}, {kMax, kMax, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_percent(c.received, c.total), c.expected) << c.received << "/" << c.total;
  }
}

TEST(UpdateProgressJson, CompactInKeyOrder) {
  EXPECT_EQ(update_progress_json(1, 200, 1).dump(), R"({"received":1,"total":200,"percent":1})");
  EXPECT_EQ(update_progress_json(7, 0, -1).dump(), R"({"received":7,"total":0,"percent":-1})");
  // Every digit must survive: a double would round these counts and a signed type would make them
  // negative.
  EXPECT_EQ(update_progress_json(kMax, kMax, 100).dump(),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

}  // namespace
}  // namespace velto::shell
