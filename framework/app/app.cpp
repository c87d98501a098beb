#include "framework/app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/app_impl.hpp"
#include "framework/app/invoke_key.hpp"
#include "framework/app/termination.hpp"
#include "framework/core/gobject_ptr.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

void set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4) return;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                         static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

struct SetupRun {
  std::shared_ptr<AppHandle::Impl> app;
  AppBuilder::SetupHook hook;
};

gboolean run_setup(gpointer data) {
  std::unique_ptr<SetupRun> run(static_cast<SetupRun*>(data));
  if (run->hook) {
    Result<void> r = run->hook(AppHandle(run->app));
    if (!r) fatal("failed to set up the application: " + r.error().text);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// ---- AppHandle::Impl

std::shared_ptr<WindowHandle::Impl> AppHandle::Impl::find_window(const std::string& label) {
  std::lock_guard lock(windows_mu);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowHandle::Impl> AppHandle::Impl::window_of(WebKitWebView* view) {
  if (!view) return nullptr;
  std::lock_guard lock(windows_mu);
  for (const auto& [label, w] : windows) {
    if (w->webview == view) return w;
  }
  return nullptr;
}

void AppHandle::Impl::window_destroyed(const std::string& label) {
  listeners.drop_window(label);
  bool last = false;
  {
    std::lock_guard lock(windows_mu);
    windows.erase(label);
    last = had_window && windows.empty();
  }
  if (last) quit_loop();
}

void AppHandle::Impl::quit_loop() {
  if (loop) g_main_loop_quit(loop);
}

// ---- AppHandle

const AppContext& AppHandle::context() const { return impl_->ctx; }

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(impl_->state_mu);
  return impl_->states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(impl_->state_mu);
  auto it = impl_->states.find(type);
  return it == impl_->states.end() ? nullptr : it->second;
}

std::optional<WindowHandle> AppHandle::find_window(const std::string& label) const {
  if (auto w = impl_->find_window(label)) return WindowHandle(w);
  return std::nullopt;
}

std::vector<WindowHandle> AppHandle::windows() const {
  std::lock_guard lock(impl_->windows_mu);
  std::vector<WindowHandle> out;
  for (const auto& [label, w] : impl_->windows) out.emplace_back(w);
  return out;
}

Result<void> AppHandle::request_exit(int code) const {
  auto impl = impl_;
  // Queued like every other request, so what was asked before still happens.
  bool queued = impl->queue->post([impl, code]() {
    impl->exit_code = code;
    impl->quit_loop();
  });
  if (!queued || impl->loop_ended) return Error{kLoopEnded};
  return {};
}

void AppHandle::shutdown_cleanup() const {
  auto impl = impl_;
  std::call_once(impl->cleanup_once, [&]() {
    impl->loop_ended = true;
    // Releases every waiter on the loop with a failure.
    impl->queue->close();
    if (impl->queue->on_loop_thread()) {
      std::vector<std::shared_ptr<WindowHandle::Impl>> open;
      {
        std::lock_guard lock(impl->windows_mu);
        for (const auto& [label, w] : impl->windows) open.push_back(w);
      }
      for (const auto& w : open) {
        if (w->window) gtk_widget_destroy(w->window);
      }
    }
    std::fflush(stdout);
    std::fflush(stderr);
  });
}

bool AppHandle::terminating() const { return impl_->termination_signal.load() != 0; }

// ---- AppBuilder

AppBuilder::AppBuilder() {
  auto key = make_invoke_key();
  if (!key) fatal("failed to generate the invoke key: the system's random source failed: " + key.error().text);
  key_ = std::move(key.value());
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_termination_signal(TerminationHook hook) {
  termination_ = std::move(hook);
  return *this;
}

Error AppBuilder::run(AppContext context) && {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open display: %s\n", display && *display ? display : "(unset)");
    std::fflush(stderr);
    std::exit(1);
  }
  auto impl = std::make_shared<AppHandle::Impl>();
  impl->self = impl;
  impl->ctx = std::move(context);
  impl->key = key_;
  impl->handler = std::move(handler_);
  impl->queue = std::make_shared<LoopQueue>(g_main_context_default());
  impl->loop = g_main_loop_new(g_main_context_default(), FALSE);
  for (auto& group : groups::builtin_groups()) {
    std::string name = group.name;
    if (!impl->groups.add(std::move(group))) {
      return Error{"failed to register the built-in group " + name + ": the name is taken"};
    }
  }
  create_web_context(*impl);
  set_default_icon(impl->ctx.default_window_icon);

  watch_termination_signals([impl, hook = std::move(termination_)](int signal) {
    impl->termination_signal = signal;
    if (hook) hook(signal);
    impl->termination_handled = true;
    impl->termination_handled.notify_all();
    // Queued like an exit request; it runs once the loop is free again.
    (void)impl->queue->post([impl]() { impl->quit_loop(); });
  });

  g_idle_add_full(G_PRIORITY_HIGH, run_setup, new SetupRun{impl, std::move(setup_)}, nullptr);
  g_main_loop_run(impl->loop);

  AppHandle handle(impl);
  const int signal = impl->termination_signal.load();
  // A loop that ended otherwise while the hook ran still waits for it.
  if (signal != 0) impl->termination_handled.wait(false);
  handle.shutdown_cleanup();
  if (signal != 0) end_by_signal(signal);
  std::exit(impl->exit_code.load());
}

}  // namespace vx
