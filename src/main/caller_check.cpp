/*
 * Answers true only for the window labelled "main" at an https address on the panel host; an
 * address that cannot be read or parsed gives false.
 */
#include "src/main/caller_check.hpp"

#include <optional>
#include <string>

#include "framework/url/url.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {

bool is_main_panel_window(const vx::WindowHandle& window) {
  auto current = window.current_url();
  if (!current) return false;
  auto page = vx::url::parse_url(current.value());
  if (!page || !is_https_on_panel_host(*page.url)) return false;
  return window.label() == "main";
}

}  // namespace velto::shell
