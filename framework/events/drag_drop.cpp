#include "framework/events/drag_drop.hpp"

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/events/emit.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {
namespace {

struct DropState {
  std::weak_ptr<WindowHandle::Impl> window;
  AppHandle::Weak app;
  bool inside = false;    // a file drag is over the web view
  bool fetching = false;  // its data was asked for at the drop
  bool leave_pending = false;
  int x = 0, y = 0;
};
using DropStatePtr = std::shared_ptr<DropState>;

bool carries_files(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

void emit(DropState& s, const char* event, const Json& payload) {
  auto app = s.app.lock();
  auto window = s.window.lock();
  if (app && window) (void)events::deliver(*app, window->label, event, payload);
}

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = **static_cast<DropStatePtr*>(data);
  if (!carries_files(context)) return FALSE;  // the engine's own drag
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  s.x = x;
  s.y = y;
  if (!s.inside) {
    s.inside = true;
    emit(s, kDragEnterEvent, Json{{"paths", Json::array()}, {"position", position(x, y)}});
  } else {
    emit(s, kDragOverEvent, Json{{"position", position(x, y)}});
  }
  return TRUE;
}

gboolean leave_later(gpointer data) {
  std::unique_ptr<DropStatePtr> box(static_cast<DropStatePtr*>(data));
  DropState& s = **box;
  if (s.leave_pending) {
    s.leave_pending = false;
    s.inside = false;
    emit(s, kDragLeaveEvent, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& ptr = *static_cast<DropStatePtr*>(data);
  if (!ptr->inside) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also sends a leave just before a drop: only a leave without a drop
  // after it is reported.
  ptr->leave_pending = true;
  g_idle_add(leave_later, new DropStatePtr(ptr));
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = **static_cast<DropStatePtr*>(data);
  if (!carries_files(context)) return FALSE;
  s.leave_pending = false;
  s.fetching = true;
  s.x = x;
  s.y = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& s = **static_cast<DropStatePtr*>(data);
  if (!s.fetching) return;  // asked for by the engine
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  s.fetching = false;
  s.inside = false;
  Json paths = Json::array();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** u = uris; u && *u; ++u) {
    GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path) paths.push_back(path.get());
  }
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  emit(s, kDragDropEvent, Json{{"paths", paths}, {"position", position(s.x, s.y)}});
}

}  // namespace

void install_drop_handler(const std::shared_ptr<WindowHandle::Impl>& window, AppHandle::Weak app) {
  auto* state = new DropStatePtr(std::make_shared<DropState>());
  (*state)->window = window;
  (*state)->app = std::move(app);
  GtkWidget* view = GTK_WIDGET(window->webview);
  g_object_set_data_full(G_OBJECT(view), "vx-drop-state", state,
                         [](gpointer p) { delete static_cast<DropStatePtr*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace vx
