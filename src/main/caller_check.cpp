#include "src/main/caller_check.hpp"

#include "framework/url/url.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {

bool is_main_panel_window(const vx::WindowHandle& window) {
  auto panel = vx::url::parse_url(PANEL_URL);
  if (!panel) return false;
  auto current = window.current_url();
  if (!current) return false;
  auto page = vx::url::parse_url(current.value());
  if (!page || page.url->scheme != "https") return false;
  if (vx::url::url_host(*page.url) != vx::url::url_host(*panel.url)) return false;
  return window.label() == "main";
}

}  // namespace velto::shell
