#include "src/main/window_commands.hpp"

#include <string>

#include "framework/app/app.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/url/url.hpp"
#include "framework/window/window.hpp"
#include "src/main/c_text_args.hpp"
#include "src/main/init_scripts.hpp"
#include "src/main/setup.hpp"
#include "src/main/start_address.hpp"
#include "src/main/window_bounds.hpp"
#include "velto/build_settings.hpp"

namespace velto::shell {
namespace {

vx::Result<void> run_step(const vx::WindowHandle& w, WindowOp op, std::pair<double, double> size) {
  switch (op) {
    case WindowOp::LeaveFullscreen:
      return w.set_fullscreen(false);
    case WindowOp::Unmaximize:
      return w.unmaximize();
    case WindowOp::SetSize:
      return w.set_size(size.first, size.second);
    case WindowOp::Center:
      return w.center();
    case WindowOp::Close:
      return w.close();
    case WindowOp::Show:
      return w.show();
    case WindowOp::Focus:
      return w.focus();
    case WindowOp::ShowFrame:
      return w.set_decorations(true);
    case WindowOp::HideFrame:
      return w.set_decorations(false);
    case WindowOp::Maximize:
      return w.maximize();
    case WindowOp::EnterFullscreen:
      return w.set_fullscreen(true);
  }
  return {};
}

}  // namespace

vx::CommandResult velto_window_ctl(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(vx::args::kNotAWindow);
  auto op = vx::args::text(call, "op");
  if (!op) return vx::CommandResult::error(op.error().text);
  auto width = vx::args::opt_f64(call, "width");
  if (!width) return vx::CommandResult::error(width.error().text);
  auto height = vx::args::opt_f64(call, "height");
  if (!height) return vx::CommandResult::error(height.error().text);

  auto plan = window_ctl_plan(op.value());
  if (!plan) return vx::CommandResult::error(plan.error().text);
  const auto size = clamp_ctl_size(width.value(), height.value());
  for (const WindowStep& step : plan.value()) {
    auto done = run_step(*call.window, step.op, size);
    // A failing step that matters ends the row; the ones after it are skipped.
    if (!done && !step.failure_ignored) return vx::CommandResult::error(done.error().text);
  }
  return vx::CommandResult::null();
}

vx::CommandResult velto_open_window(const vx::Invoke& call) {
  const vx::AppHandle& app = *call.app;
  auto url = vx::args::text(call, "url");
  if (!url) return vx::CommandResult::error(url.error().text);
  auto width = vx::args::opt_f64(call, "width");
  if (!width) return vx::CommandResult::error(width.error().text);
  auto height = vx::args::opt_f64(call, "height");
  if (!height) return vx::CommandResult::error(height.error().text);
  auto label = vx::args::opt_text(call, "label");
  if (!label) return vx::CommandResult::error(label.error().text);
  auto title = opt_c_text(call, "title");
  if (!title) return vx::CommandResult::error(title.error().text);

  if (!panel_https_host()) return vx::CommandResult::error("velto_open_window: no panel address");
  auto target = vx::url::parse_url(url.value());
  if (!target) return vx::CommandResult::error("velto_open_window: bad address");
  if (!is_https_on_panel_host(*target.url)) return vx::CommandResult::error("velto_open_window: foreign host refused");

  const std::string window_label = clean_window_label(label.value().value_or(""));
  if (auto existing = vx::find_window(app, window_label)) {
    (void)existing->show();
    (void)existing->focus();
    return vx::CommandResult::null();
  }

  const auto size = clamp_new_window_size(width.value(), height.value());
  vx::WindowBuilder builder(window_label, vx::WebviewUrl::external(target.url->href()));
  builder.title(title.value().value_or(velto::build::kBrandPersian))
      .inner_size(size.first, size.second)
      .focused(true)
      .add_init_script(panel_window_script(PANEL_URL, desktop_bridge_script()));
  auto built = std::move(builder).build(app);
  if (!built) return vx::CommandResult::error(built.error().text);
  (void)built.value().focus();
  return vx::CommandResult::null();
}

}  // namespace velto::shell
