#include "src/main/window_bounds.hpp"

namespace velto::shell {
namespace {

struct Bounds {
  double fallback, low, high;
};

// Raised to the lower bound first, then lowered to the upper one.
double bring_into(std::optional<double> given, Bounds b) {
  double v = given.value_or(b.fallback);
  if (v < b.low) v = b.low;
  if (v > b.high) v = b.high;
  return v;
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr size_t kMaxLabelChars = 48;

}  // namespace

std::pair<double, double> clamp_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {bring_into(width, {1280, 320, 7680}), bring_into(height, {800, 240, 4320})};
}

std::pair<double, double> clamp_new_window_size(std::optional<double> width, std::optional<double> height) {
  return {bring_into(width, {1280, 480, 7680}), bring_into(height, {800, 360, 4320})};
}

std::string clean_window_label(std::string_view requested) {
  std::string label;
  // Bytes of non-ASCII characters are never label characters, so a byte-wise
  // filter drops them whole.
  for (char c : requested) {
    if (label.size() == kMaxLabelChars) break;
    if (is_label_char(c)) label.push_back(c);
  }
  return label.empty() ? std::string(kDefaultWindowLabel) : label;
}

vx::Result<std::vector<WindowStep>> window_ctl_plan(std::string_view op) {
  using enum WindowOp;
  if (op == "size")
    return std::vector<WindowStep>{{LeaveFullscreen, true}, {Unmaximize, true}, {SetSize, false}, {Center, true}};
  if (op == "close") return std::vector<WindowStep>{{Close, false}};
  if (op == "front") return std::vector<WindowStep>{{Show, true}, {Focus, false}};
  if (op == "framed") return std::vector<WindowStep>{{ShowFrame, false}};
  if (op == "frameless") return std::vector<WindowStep>{{HideFrame, false}};
  if (op == "maximize") return std::vector<WindowStep>{{Maximize, false}};
  if (op == "fullscreen") return std::vector<WindowStep>{{EnterFullscreen, false}};
  return vx::Error{"velto_window_ctl: unknown op"};
}

}  // namespace velto::shell
