// What the window commands do, as data: size bounds, secondary-window labels
// and the operations behind each `velto_window_ctl` op.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/result.hpp"

namespace velto::shell {

// Inner size (width, height) in logical pixels for op "size": absent means
// 1280 × 800, then brought into 320..7680 × 240..4320. Not rounded.
std::pair<double, double> clamp_ctl_size(std::optional<double> width, std::optional<double> height);

// The same for a new secondary window: 480..7680 × 360..4320.
std::pair<double, double> clamp_new_window_size(std::optional<double> width, std::optional<double> height);

inline constexpr const char kDefaultWindowLabel[] = "velto-game";

// ASCII letters, digits, '-' and '_' of the requested label, at most 48 of
// them; "velto-game" when none is left.
std::string clean_window_label(std::string_view requested);

enum class WindowOp {
  LeaveFullscreen,
  Unmaximize,
  SetSize,
  Center,
  Close,
  Show,
  Focus,
  ShowFrame,
  HideFrame,
  Maximize,
  EnterFullscreen,
};

struct WindowStep {
  WindowOp op;
  bool failure_ignored;  // when false, a failure is the answer and ends the row
  bool operator==(const WindowStep&) const = default;
};

// The steps of an op, in order (exact, case-sensitive names), or
// "velto_window_ctl: unknown op".
vx::Result<std::vector<WindowStep>> window_ctl_plan(std::string_view op);

}  // namespace velto::shell
