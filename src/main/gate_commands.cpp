#include "src/main/gate_commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ipc/command_args.hpp"
#include "framework/url/url.hpp"
#include "src/main/caller_check.hpp"
#include "src/main/process.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {
namespace {

constexpr const char* kNotWindow = "current webview is not a WebviewWindow";

}  // namespace

vx::CommandResult velto_app_ready(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(kNotWindow);
  if (!is_main_panel_window(*call.window)) return vx::CommandResult::error("ready: not the application's own page");
  return vx::CommandResult::null();
}

vx::CommandResult velto_gate_show(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(kNotWindow);
  if (!is_main_panel_window(*call.window)) return vx::CommandResult::error("gate: not the application's own page");
  return vx::CommandResult::from(call.window->show());
}

vx::CommandResult velto_open_app_window(const vx::Invoke& call) {
  auto url = vx::args::text(call, "url");
  if (!url) return vx::CommandResult::error(url.error().text);

  auto panel = vx::url::parse_url(PANEL_URL);
  if (!panel) return vx::CommandResult::error("velto_open_app_window: no panel address");
  auto target = vx::url::parse_url(url.value());
  if (!target) return vx::CommandResult::error("bad address");
  if (target.url->scheme != "https") return vx::CommandResult::error("foreign host refused");
  auto host = vx::url::url_host(*target.url);
  if (!host || host != vx::url::url_host(*panel.url)) return vx::CommandResult::error("foreign host refused");

  // The running program itself, whatever name it was started under.
  std::vector<char> exe(4096);
  ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n < 0) return vx::CommandResult::error(std::strerror(errno));
  exe[static_cast<size_t>(n)] = '\0';

  // The normalised address, never the page's text, is the one argument.
  return vx::CommandResult::from(
      spawn_process({exe.data(), target.url->href()}, {.search_path = false, .discard_output = false}));
}

}  // namespace velto::shell
