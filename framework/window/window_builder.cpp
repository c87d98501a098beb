/*
 * Builds a GTK window around a WebKit web view and routes their signals into the window's shared
 * state. A builder collects the settings, then build runs create_window on the loop thread,
 * directly or through the loop queue. Creation claims the label first, then makes the widgets,
 * runs the registry's hooks, connects the signals and starts the first load last. The signal
 * handlers reach the window through weak references, and the destroy handler undoes the
 * registration, ending the loop after the last window.
 */
#include <chrono>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/loop_wait.hpp"
#include "framework/core/gobject_ptr.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {
namespace {

constexpr auto kBuildWait = std::chrono::seconds(30);
constexpr const char* kBuildLate = "the event loop did not build the window in time";

// Weak references keep a connected signal from prolonging the life of the window state or the app;
// a handler whose window is gone does nothing.
struct SignalData {
  std::weak_ptr<WindowHandle::Impl> window;
  AppHandle::Weak app;
};

void free_signal_data(gpointer d, GClosure*) { delete static_cast<SignalData*>(d); }

template <class F>
void connect(gpointer instance, const char* signal, F callback, const SignalData& data) {
  // Each connection owns its own heap copy of the data, which GLib hands to free_signal_data when
  // the closure goes away. G_CALLBACK erases the handler's type, so its signature must match the
  // signal's by hand.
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
  // Compared before the fields are overwritten, and stored before notifying, so listeners find the
  // new geometry. Going from 800x600 to 1024x600 at the same position reports Resized alone; the
  // fields start at zero.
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
  // The cleared pointer marks a window already torn down, so a repeated destroy signal does
  // nothing.
  if (!w || !w->window) return;
  w->alive = false;
  w->notify(WindowEventKind::Destroyed);
  w->window = nullptr;
  w->webview = nullptr;
  w->listeners.clear();
  w->waiting.clear();  // their waiters learn that the window is gone
  if (auto app = data->app.lock()) {
    WindowRegistry& registry = window_registry(*app);
    // Hooks run while the label is still registered; remove then answers true for the last window,
    // which ends the loop.
    for (const auto& hook : registry.on_destroyed) hook(w->label);
    if (registry.remove(w->label)) app->quit_loop();
  }
}

}  // namespace

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

Result<WindowHandle> create_window(const AppHandle& app, WindowSettings s) {
  if (app.loop_ended()) return Error{kLoopEnded};
  WindowRegistry& registry = window_registry(app);
  auto impl = std::make_shared<WindowHandle::Impl>();
  impl->label = s.label;
  impl->queue = app.loop_queue();
  // This claims the label and makes the window findable before any widget exists; a duplicate
  // label ends here with nothing built.
  if (!registry.add(impl)) return Error{"a window with label `" + s.label + "` already exists"};
  SignalData data{impl, app.weak()};

  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  for (const auto& script : registry.page_scripts) add_script(manager.get(), script, nullptr);
  for (const auto& script : s.init_scripts) add_script(manager.get(), script, nullptr);
  // The window state reaches these hooks with its window and webview still null.
  for (const auto& hook : registry.on_content) hook(manager.get(), impl);

  // Both properties can be set only at construction, so the manager and its scripts must be ready
  // first.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", registry.web_context,
                                            "user-content-manager", manager.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (s.min_size) {
    // The request on the view acts as the minimum size of the page area, since the toplevel cannot
    // be made smaller than its child needs.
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

  // Hooks run with both pointers set, but before the handlers below are connected and before a
  // document loads.
  for (const auto& hook : registry.on_built) hook(impl, s);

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
  // The handlers are connected by now, so the first load's address change and progress are seen.
  impl->load(address);
  // The view is shown even in a hidden window, so showing the toplevel later is enough.
  gtk_widget_show(view);
  if (s.visible) gtk_widget_show(window);
  return WindowHandle(impl);
}

WindowBuilder::WindowBuilder(std::string label, WebviewUrl url) {
  s_.label = std::move(label);
  s_.url = std::move(url);
}
WindowBuilder& WindowBuilder::title(std::string t) {
  s_.title = std::move(t);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double w, double h) {
  s_.width = w;
  s_.height = h;
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) {
  s_.min_size = {w, h};
  return *this;
}
WindowBuilder& WindowBuilder::maximized(bool on) {
  s_.maximized = on;
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool on) {
  s_.visible = on;
  return *this;
}
WindowBuilder& WindowBuilder::focused(bool on) {
  s_.focused = on;
  return *this;
}
WindowBuilder& WindowBuilder::disable_drag_drop_handler() {
  // create_window does not read this flag itself; the on_built hooks receive it with the settings.
  s_.drag_drop_handler = false;
  return *this;
}
WindowBuilder& WindowBuilder::add_init_script(std::string script) {
  s_.init_scripts.push_back(std::move(script));
  return *this;
}

Result<WindowHandle> WindowBuilder::build(const AppHandle& app) && {
  const auto& queue = app.loop_queue();
  if (queue->on_loop_thread()) {
    // Waiting for the loop on its own thread would block it, so creation runs directly here.
    // Queued work goes first, as it would for a build that takes its turn in the queue.
    queue->drain();
    return create_window(app, std::move(s_));
  }
  // Bounded like every wait on the loop: a loop that no longer turns must
  // not hold the caller for good.
  return wait_on_loop<WindowHandle>(
      *queue, kBuildWait, kBuildLate, [] { return Error{kLoopEnded}; },
      [app, s = std::move(s_)](const LoopAnswer<WindowHandle>& answer) mutable {
        answer(create_window(app, std::move(s)));
      });
}

}  // namespace vx
