#include <condition_variable>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/app_impl.hpp"
#include "framework/core/gobject_ptr.hpp"
#include "framework/ipc/channels.hpp"
#include "framework/ipc/page_scripts.hpp"
#include "framework/window/drag_drop.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {
namespace {

struct SignalData {
  std::weak_ptr<WindowHandle::Impl> window;
  std::weak_ptr<AppHandle::Impl> app;
};

void free_signal_data(gpointer d, GClosure*) { delete static_cast<SignalData*>(d); }

template <class F>
void connect(gpointer instance, const char* signal, F callback, const SignalData& data) {
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), new SignalData(data), free_signal_data,
                        GConnectFlags(0));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer d) {
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->notify(WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer d) {
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->notify(WindowEventKind::Unfocused);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer d) {
  auto w = static_cast<SignalData*>(d)->window.lock();
  if (!w) return FALSE;
  bool resized = ev->width != w->width || ev->height != w->height;
  bool moved = ev->x != w->x || ev->y != w->y;
  w->x = ev->x;
  w->y = ev->y;
  w->width = ev->width;
  w->height = ev->height;
  if (resized) w->notify(WindowEventKind::Resized);
  if (moved) w->notify(WindowEventKind::Moved);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer d) {
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->notify(WindowEventKind::CloseRequested);
  return FALSE;  // nothing holds a close back
}

void on_uri_changed(GObject*, GParamSpec*, gpointer d) {
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->note_uri_change();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer d) {
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->note_load(event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer d) {
  // The old document stays, or an error page replaces it: either way no
  // navigation is pending any more.
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->note_load(WEBKIT_LOAD_FINISHED);
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer d) {
  // Ended on request (through the native web view): whoever asked wanted it so.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed";
  if (auto w = static_cast<SignalData*>(d)->window.lock()) w->reload_after_crash(why);
}

void on_destroy(GtkWidget*, gpointer d) {
  auto* data = static_cast<SignalData*>(d);
  auto w = data->window.lock();
  if (!w || !w->window) return;
  w->alive = false;
  w->notify(WindowEventKind::Destroyed);
  w->window = nullptr;
  w->webview = nullptr;
  w->listeners.clear();
  w->waiting.clear();  // their waiters learn that the window is gone
  if (auto app = data->app.lock()) app->window_destroyed(w->label);
}

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<WindowHandle> create_window(const AppHandle& handle, WindowSettings s) {
  auto& app = *handle.impl();
  if (app.loop_ended) return Error{kLoopEnded};
  auto impl = std::make_shared<WindowHandle::Impl>();
  impl->label = s.label;
  impl->queue = app.queue;
  {
    std::lock_guard lock(app.windows_mu);
    if (app.windows.count(s.label)) return Error{"a window with label `" + s.label + "` already exists"};
    app.windows[s.label] = impl;
    app.had_window = true;
  }
  SignalData data{impl, app.self};

  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  if (app.ctx.global_script) add_script(manager.get(), ipc::page_api_script(app.key), nullptr);
  for (const auto& script : s.init_scripts) add_script(manager.get(), script, nullptr);
  add_script(manager.get(), ipc::relay_script(app.key), ipc::kRelayWorld);
  ipc::connect_message_channel(app, manager.get(), impl);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                            "user-content-manager", manager.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (s.min_size) {
    gtk_widget_set_size_request(view, to_pixels(s.min_size->first), to_pixels(s.min_size->second));
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, s.title.c_str());
  gtk_window_set_default_size(win, to_pixels(s.width), to_pixels(s.height));
  gtk_window_set_resizable(win, s.resizable);
  gtk_window_set_decorated(win, s.decorations);
  gtk_window_set_focus_on_map(win, s.focused);
  if (s.maximized) gtk_window_maximize(win);
  gtk_container_add(GTK_CONTAINER(window), view);
  impl->window = window;
  impl->webview = WEBKIT_WEB_VIEW(view);

  if (s.drag_drop_handler) install_drop_handler(impl, app.self);

  connect(window, "focus-in-event", on_focus_in, data);
  connect(window, "focus-out-event", on_focus_out, data);
  connect(window, "configure-event", on_configure, data);
  connect(window, "delete-event", on_delete, data);
  connect(window, "destroy", on_destroy, data);
  connect(view, "notify::uri", on_uri_changed, data);
  connect(view, "load-changed", on_load_changed, data);
  connect(view, "load-failed", on_load_failed, data);
  connect(view, "web-process-terminated", on_web_process_terminated, data);

  std::string address = s.url.kind == WebviewUrl::Kind::App ? app_page_url(s.url.value) : s.url.value;
  impl->load(address);
  gtk_widget_show(view);
  if (s.visible) gtk_widget_show(window);
  return WindowHandle(impl);
}

WindowBuilder::WindowBuilder(std::string label, WebviewUrl url) {
  s_.label = std::move(label);
  s_.url = std::move(url);
}
WindowBuilder& WindowBuilder::title(std::string t) { s_.title = std::move(t); return *this; }
WindowBuilder& WindowBuilder::inner_size(double w, double h) { s_.width = w; s_.height = h; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) { s_.min_size = {w, h}; return *this; }
WindowBuilder& WindowBuilder::maximized(bool on) { s_.maximized = on; return *this; }
WindowBuilder& WindowBuilder::visible(bool on) { s_.visible = on; return *this; }
WindowBuilder& WindowBuilder::focused(bool on) { s_.focused = on; return *this; }
WindowBuilder& WindowBuilder::disable_drag_drop_handler() { s_.drag_drop_handler = false; return *this; }
WindowBuilder& WindowBuilder::add_init_script(std::string script) {
  s_.init_scripts.push_back(std::move(script));
  return *this;
}

Result<WindowHandle> WindowBuilder::build(const AppHandle& app) && {
  auto& queue = app.impl()->queue;
  if (queue->on_loop_thread()) {
    queue->drain();
    return create_window(app, std::move(s_));
  }
  struct Box {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<WindowHandle>> r;
  };
  auto box = std::make_shared<Box>();
  struct Release {  // answers a build that the loop dropped
    std::shared_ptr<Box> box;
    ~Release() {
      if (!box) return;
      std::lock_guard lock(box->mu);
      if (!box->r) box->r.emplace(Error{kLoopEnded});
      box->cv.notify_all();
    }
  };
  auto release = std::make_shared<Release>();
  release->box = box;
  bool queued = queue->post([app, s = std::move(s_), release]() mutable {
    auto r = create_window(app, std::move(s));
    std::lock_guard lock(release->box->mu);
    release->box->r.emplace(std::move(r));
    release->box->cv.notify_all();
  });
  release.reset();
  if (!queued) return Error{kLoopEnded};
  std::unique_lock lock(box->mu);
  box->cv.wait(lock, [&] { return box->r.has_value(); });
  return std::move(*box->r);
}

}  // namespace vx
