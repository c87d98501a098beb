// The built-in panel address, the check that an address is on its host, and
// the address the shell starts on.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url/url.hpp"
#include "velto/build_settings.hpp"

namespace velto::shell {
namespace detail {

template <size_t N, size_t M>
constexpr std::array<char, N + M - 1> join_literals(const char (&a)[N], const char (&b)[M]) {
  std::array<char, N + M - 1> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = a[i];
  for (size_t i = 0; i < M; ++i) out[N - 1 + i] = b[i];
  return out;
}

inline constexpr auto kPanelUrlChars = join_literals(build::kOrigin, "/app/logs?standalone=1&sv=1.0.0.3");

}  // namespace detail

// The service's origin and the panel's path; fixed at build time.
inline constexpr std::string_view PANEL_URL(detail::kPanelUrlChars.data(), detail::kPanelUrlChars.size() - 1);

// The host of PANEL_URL when PANEL_URL is an https address, else none.
const std::optional<std::string>& panel_https_host();

// True when `url` is an https address on the panel's host: the one test of
// whether a page or a requested address belongs to the panel.
bool is_https_on_panel_host(const vx::url::Url& url);

// The first argument after the program name when it is an https address on
// the panel host, exactly as given; else PANEL_URL. Later arguments are not
// looked at. An argument that is not UTF-8 is not taken.
std::string choose_start_address(const std::vector<std::string>& argv);

}  // namespace velto::shell
