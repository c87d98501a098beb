#include "src/main/start_address.hpp"

#include <optional>

#include <glib.h>

#include "framework/url/url.hpp"

namespace velto::shell {
namespace {

std::optional<std::string> https_host(std::string_view address) {
  vx::url::ParseOutcome parsed = vx::url::parse_url(address);
  if (!parsed || parsed.url->scheme != "https") return std::nullopt;
  return vx::url::url_host(*parsed.url);
}

}  // namespace

std::string choose_start_address(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return std::string(PANEL_URL);
  const std::string& candidate = argv[1];
  if (!g_utf8_validate(candidate.data(), static_cast<gssize>(candidate.size()), nullptr)) {
    return std::string(PANEL_URL);
  }
  std::optional<std::string> host = https_host(candidate);
  std::optional<std::string> panel_host = https_host(PANEL_URL);
  if (!host || !panel_host || *host != *panel_host) return std::string(PANEL_URL);
  return candidate;
}

}  // namespace velto::shell
