#include "src/main/start_address.hpp"

#include <glib.h>

#include "framework/url/url.hpp"

namespace velto::shell {

const std::optional<std::string>& panel_https_host() {
  static const std::optional<std::string> kHost = []() -> std::optional<std::string> {
    vx::url::ParseOutcome panel = vx::url::parse_url(PANEL_URL);
    if (!panel || panel.url->scheme != "https") return std::nullopt;
    return vx::url::url_host(*panel.url);
  }();
  return kHost;
}

bool is_https_on_panel_host(const vx::url::Url& url) {
  if (url.scheme != "https" || !panel_https_host()) return false;
  const std::optional<std::string> host = vx::url::url_host(url);
  return host && *host == *panel_https_host();
}

std::string choose_start_address(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return std::string(PANEL_URL);
  const std::string& candidate = argv[1];
  if (!g_utf8_validate(candidate.data(), static_cast<gssize>(candidate.size()), nullptr)) {
    return std::string(PANEL_URL);
  }
  vx::url::ParseOutcome parsed = vx::url::parse_url(candidate);
  if (!parsed || !is_https_on_panel_host(*parsed.url)) return std::string(PANEL_URL);
  return candidate;
}

}  // namespace velto::shell
