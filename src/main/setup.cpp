#include "src/main/setup.hpp"

#include <memory>
#include <string>

#include "framework/core/fatal.hpp"
#include "framework/url/url.hpp"
#include "framework/window/window.hpp"
#include "src/main/boot_language.hpp"
#include "src/main/init_scripts.hpp"
#include "src/main/update_slot.hpp"
#include "src/main/webview_policy.hpp"
#include "src/signin/handoff.hpp"
#include "src/signin/watchers.hpp"

namespace vx::embedded {
extern const std::string_view kDesktopBridgeScript;
}

namespace velto::shell {
namespace {

bool begins_with_http(const std::string& s) { return s.size() >= 4 && s.compare(0, 4, "http") == 0; }

}  // namespace

std::string_view desktop_bridge_script() { return vx::embedded::kDesktopBridgeScript; }

vx::Result<void> app_setup(const vx::AppHandle& app, SetupInputs inputs) {
  app.manage(std::make_shared<UpdateSlot>());

  const std::string window_address = velto::signin_shell::signin_start_handoff(inputs.start_address);
  // Told to end while the hand-off ran: the loop ends next, so no window opens.
  if (app.terminating()) return {};

  vx::WebviewUrl page = vx::WebviewUrl::app("index.html");
  if (begins_with_http(window_address)) {
    auto parsed = vx::url::parse_url(window_address);
    if (!parsed) vx::fatal("invalid start address: " + parsed.error);
    page = vx::WebviewUrl::external(parsed.url->href());
  }

  const std::string boot_language = choose_boot_language(process_env());
  std::string script = main_window_script(inputs.start_address, boot_language, desktop_bridge_script());

  vx::WindowBuilder builder("main", page);
  builder.title(std::move(inputs.title))
      .inner_size(1280, 800)
      .min_inner_size(480, 360)
      .maximized(true)
      .visible(true)
      .disable_drag_drop_handler()
      .add_init_script(std::move(script));
  auto built = std::move(builder).build(app);
  if (!built) return built.error();
  const vx::WindowHandle& main_window = built.value();

  (void)main_window.with_native_webview(enable_webview_media);
  if (begins_with_http(inputs.start_address)) {
    std::optional<std::string> trusted_host;
    if (auto parsed = vx::url::parse_url(inputs.start_address)) trusted_host = vx::url::url_host(*parsed.url);
    (void)main_window.with_native_webview(
        [trusted_host](WebKitWebView* view) { connect_permission_request(trusted_host, view); });
  }

  // Starts nothing when shared sign-in is off by now.
  velto::signin_shell::start_signin_watchers(main_window, inputs.start_address);
  return {};
}

}  // namespace velto::shell
