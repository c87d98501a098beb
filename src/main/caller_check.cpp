#include "src/main/caller_check.hpp"

#include <optional>
#include <string>

#include "framework/url/url.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {

bool is_main_panel_window(const vx::WindowHandle& window) {
  // A build setting: read once, not on every call a page makes.
  static const std::optional<std::string> panel_host = [] {
    auto panel = vx::url::parse_url(PANEL_URL);
    return panel ? vx::url::url_host(*panel.url) : std::nullopt;
  }();
  if (!panel_host) return false;
  auto current = window.current_url();
  if (!current) return false;
  auto page = vx::url::parse_url(current.value());
  if (!page || page.url->scheme != "https") return false;
  if (vx::url::url_host(*page.url) != panel_host) return false;
  return window.label() == "main";
}

}  // namespace velto::shell
