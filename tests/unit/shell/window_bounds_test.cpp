/*
 * Checks how requested window sizes are defaulted and clamped, how window labels are filtered, and
 * how an operation name becomes an ordered list of steps. No window is opened: the inputs are
 * plain values and the results are compared whole. Both size functions share the default and the
 * upper limit but differ in the lower one.
 */
#include "src/main/window_bounds.hpp"

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

using Size = std::pair<double, double>;
using Opt = std::optional<double>;

// An absent side gets the default, while a present -1 or 0 counts as a size and is raised to the
// minimum.
TEST(WindowBounds, CtlSize) {
  struct Case {
    Opt w, h;
    Size expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {1280, 800}},
      {100, 100, {320, 240}},
      {10000, 10000, {7680, 4320}},
      {1000.5, 600.25, {1000.5, 600.25}},
      {320, 240, {320, 240}},
      {7680, 4320, {7680, 4320}},
      {-1, 0, {320, 240}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_ctl_size(c.w, c.h), c.expected) << c.w.value_or(-999) << " x " << c.h.value_or(-999);
  }
}

TEST(WindowBounds, NewWindowSize) {
  struct Case {
    Opt w, h;
    Size expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {1280, 800}},
      {100, 300, {480, 360}},
      {400, 359.5, {480, 360}},
      {10000, 5000, {7680, 4320}},
      {480.5, 360.5, {480.5, 360.5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_new_window_size(c.w, c.h), c.expected) << c.w.value_or(-999) << " x " << c.h.value_or(-999);
  }
}

// Filtering comes before the cut to 48 characters: "a b", 47 c's and "dd" lose the space first, so
// 46 c's remain; cutting first would leave 45.
TEST(WindowLabel, Cleaned) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string requested, expected;
  } cases[] = {
      {"My Window!", "MyWindow"},
      {sixty, std::string(48, 'a')},
      {"a b" + std::string(47, 'c') + "dd", "ab" + std::string(46, 'c')},
      {"!!! ...", "velto-game"},
      {"", "velto-game"},
      {"caf\u00e9-\u0628\u0627\u0632\u06cc_1", "caf-_1"},
      {"velto-battle-7", "velto-battle-7"},
      {"main", "main"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_window_label(c.requested), c.expected) << c.requested;
}

TEST(WindowCtlPlan, Rows) {
  using enum WindowOp;
  struct Case {
    const char* op;
    // Comparing whole vectors makes the order of the steps and each flag part of what is checked.
    std::vector<WindowStep> steps;
  } cases[] = {
      {"size", {{LeaveFullscreen, true}, {Unmaximize, true}, {SetSize, false}, {Center, true}}},
      {"close", {{Close, false}}},
      {"front", {{Show, true}, {Focus, false}}},
      {"framed", {{ShowFrame, false}}},
      {"frameless", {{HideFrame, false}}},
      {"maximize", {{Maximize, false}}},
      {"fullscreen", {{EnterFullscreen, false}}},
  };
  for (const Case& c : cases) {
    auto plan = window_ctl_plan(c.op);
    ASSERT_TRUE(plan.ok()) << c.op;
    EXPECT_EQ(plan.value(), c.steps) << c.op;
  }
}

// Names match exactly, and a step such as center is no operation by itself.
TEST(WindowCtlPlan, UnknownOps) {
  for (const char* op : {"Size", "size ", " size", "CLOSE", "", "unmaximize", "center"}) {
    auto plan = window_ctl_plan(op);
    ASSERT_FALSE(plan.ok()) << op;
    EXPECT_EQ(plan.error().text, "velto_window_ctl: unknown op") << op;
  }
}

}  // namespace
}  // namespace velto::shell
