// Queries on web views and the developer-tools toggle. Each window has one
// web view, labelled like its window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"

namespace vx::groups {
namespace {

using Win = std::shared_ptr<WindowHandle::Impl>;

inline constexpr const char* kInspectorOpen = "vx-inspector-open";

template <class F>
Command query(F fn) {
  return on_loop(answering([fn](const Invoke& call) -> Result<Json> {
    auto w = target_window(call);
    if (!w) return w.error();
    if (!w.value()->webview) return Error{kWindowNotFound};
    return fn(w.value());
  }));
}

Result<Json> get_all_webviews(const Invoke& call) {
  Json out = Json::array();
  for (const auto& w : windows(*call.app)) out.push_back(Json{{"label", w.label()}, {"windowLabel", w.label()}});
  return out;
}

// Relative to the window's client area, physical pixels.
Result<Json> webview_position(const Win& w) {
  int s = gtk_widget_get_scale_factor(w->window), x = 0, y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(w->webview), w->window, 0, 0, &x, &y);
  return Json{{"x", x * s}, {"y", y * s}};
}

Result<Json> webview_size(const Win& w) {
  int s = gtk_widget_get_scale_factor(w->window);
  GtkWidget* view = GTK_WIDGET(w->webview);
  return Json{{"width", gtk_widget_get_allocated_width(view) * s},
              {"height", gtk_widget_get_allocated_height(view) * s}};
}

// The extras are on only while the inspector shows: a page that opened it
// once must not leave "Inspect Element" in the window's context menu.
void on_inspector_closed(WebKitWebInspector* inspector, gpointer view) {
  g_object_set_data(G_OBJECT(inspector), kInspectorOpen, nullptr);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), FALSE);
}

Result<Json> toggle_devtools(const Win& w) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w->webview), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->webview);
  // The engine keeps one inspector per web view; the mark says whether it shows.
  if (!g_object_get_data(G_OBJECT(inspector), "vx-inspector-watched")) {
    g_object_set_data(G_OBJECT(inspector), "vx-inspector-watched", GINT_TO_POINTER(1));
    g_signal_connect_object(inspector, "closed", G_CALLBACK(on_inspector_closed), w->webview, GConnectFlags(0));
  }
  if (g_object_get_data(G_OBJECT(inspector), kInspectorOpen)) {
    webkit_web_inspector_close(inspector);
    on_inspector_closed(inspector, w->webview);
  } else {
    webkit_web_inspector_show(inspector);
    g_object_set_data(G_OBJECT(inspector), kInspectorOpen, GINT_TO_POINTER(1));
  }
  return Json(nullptr);
}

}  // namespace

Group webview_group() {
  Group g;
  g.name = "webview";
  g.commands = {
      {"get_all_webviews", on_loop(answering(get_all_webviews))},
      {"webview_position", query(webview_position)},
      {"webview_size", query(webview_size)},
      {"internal_toggle_devtools", query(toggle_devtools)},
  };
  return g;
}

}  // namespace vx::groups
