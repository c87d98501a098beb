#include "src/main/gate_commands.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "framework/ipc/command_args.hpp"
#include "framework/url/url.hpp"
#include "src/main/caller_check.hpp"
#include "src/main/process.hpp"
#include "src/main/start_address.hpp"

namespace velto::shell {
vx::CommandResult velto_app_ready(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(vx::args::kNotAWindow);
  if (!is_main_panel_window(*call.window)) return vx::CommandResult::error("ready: not the application's own page");
  return vx::CommandResult::null();
}

vx::CommandResult velto_gate_show(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(vx::args::kNotAWindow);
  if (!is_main_panel_window(*call.window)) return vx::CommandResult::error("gate: not the application's own page");
  return vx::CommandResult::from(call.window->show());
}

vx::CommandResult velto_open_app_window(const vx::Invoke& call) {
  auto url = vx::args::text(call, "url");
  if (!url) return vx::CommandResult::error(url.error().text);

  if (!panel_https_host()) return vx::CommandResult::error("velto_open_app_window: no panel address");
  auto target = vx::url::parse_url(url.value());
  if (!target) return vx::CommandResult::error("bad address");
  if (!is_https_on_panel_host(*target.url)) return vx::CommandResult::error("foreign host refused");

  // The running program itself, whatever name it was started under.
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return vx::CommandResult::error(error.message());

  // The normalised address, never the page's text, is the one argument.
  return vx::CommandResult::from(
      spawn_process({exe.string(), target.url->href()}, {.search_path = false, .discard_output = false}));
}

}  // namespace velto::shell
