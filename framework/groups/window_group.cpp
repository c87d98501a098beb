// Queries on windows (and the one granted change, the maximize toggle).
// Positions and sizes are physical pixels: GDK's logical units times the
// scale factor.
#include <gtk/gtk.h>

#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"

namespace vx::groups {
namespace {

// Answered as an error, not as null, so that a page can tell a missing notion from an empty value.
inline constexpr const char* kUnsupported = "unsupported on this platform";

using Win = std::shared_ptr<WindowHandle::Impl>;

Json xy(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json wh(int w, int h) { return Json{{"width", w}, {"height", h}}; }

// GTK's scale is a whole number, which keeps the multiplied positions and sizes integers.
int scale_of(const Win& w) { return gtk_widget_get_scale_factor(w->window); }

// A window that is not realized has no GdkWindow yet. The empty state then makes the fullscreen,
// minimized and always-on-top queries answer false.
GdkWindowState gdk_state(const Win& w) {
  GdkWindow* gw = gtk_widget_get_window(w->window);
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// Takes the result of a GDK lookup directly: a null monitor becomes JSON null. Each monitor is
// scaled by its own factor, so a 1920x1080 geometry at scale 2 is reported as 3840x2160.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  int s = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  // GDK may know no model. The null pointer must not reach Json as text, because a string cannot
  // be built from it.
  const char* model = gdk_monitor_get_model(m);
  return Json{
      {"name", model ? Json(model) : Json(nullptr)},
      {"size", wh(geo.width * s, geo.height * s)},
      {"position", xy(geo.x * s, geo.y * s)},
      {"scaleFactor", s},
      {"workArea", Json{{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}}};
}

// A query on the target window.
template <class F>
Command query(F fn) {
  // The callback runs only with a window that target_window found; otherwise its error is the
  // answer. The callback is captured by value because the command outlives the call that builds
  // the group.
  return on_loop(answering([fn](const Invoke& call) -> Result<Json> {
    auto w = target_window(call);
    if (!w) return w.error();
    return fn(w.value());
  }));
}

// Narrows whatever the callback returns to a JSON boolean. Masked state bits need this: a
// fullscreen window yields 16 from the mask, and the page must get true. The callback receives
// both the GtkWindow and the handle, and uses whichever it needs.
template <class F>
Command flag(F fn) {
  return query([fn](const Win& w) -> Result<Json> { return Json(static_cast<bool>(fn(GTK_WINDOW(w->window), w))); });
}

// The GdkWindow's origin is the client area's place on the screen. Before the window is realized,
// GTK's own idea of the position stands in.
Result<Json> inner_position(const Win& w) {
  int s = scale_of(w), x = 0, y = 0;
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (gw)
    gdk_window_get_origin(gw, &x, &y);
  else
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  return xy(x * s, y * s);
}

// The outer rectangle in logical units; callers multiply by the scale themselves. Without a
// GdkWindow there are no frame extents to ask for, so the outer size then equals the inner size.
GdkRectangle frame_of(const Win& w) {
  GdkRectangle r{0, 0, 0, 0};
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (gw) {
    gdk_window_get_frame_extents(gw, &r);
  } else {
    gtk_window_get_position(GTK_WINDOW(w->window), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(w->window), &r.width, &r.height);
  }
  return r;
}

Result<Json> inner_size(const Win& w) {
  int s = scale_of(w), width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  return wh(width * s, height * s);
}

// Monitor and pointer queries also work for a call without a window; they then use the default
// display.
GdkDisplay* display_of(const Invoke& call) {
  if (call.window && WindowHandle::Impl::of(*call.window)->window)
    return gtk_widget_get_display(WindowHandle::Impl::of(*call.window)->window);
  return gdk_display_get_default();
}

// Some display backends name no primary monitor, so the first one stands in. With no monitor at
// all this is null, which monitor_json passes on as JSON null.
GdkMonitor* primary(GdkDisplay* d) {
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  return m ? m : gdk_display_get_monitor(d, 0);
}

Result<Json> get_all_windows(const Invoke& call) {
  Json labels = Json::array();
  for (const auto& w : windows(*call.app)) labels.push_back(w.label());
  return labels;
}

Result<Json> primary_monitor(const Invoke& call) { return monitor_json(primary(display_of(call))); }

// Listed in GDK's index order, each entry in its own monitor's scale.
Result<Json> available_monitors(const Invoke& call) {
  GdkDisplay* d = display_of(call);
  Json out = Json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  return out;
}

// The point is in physical pixels; null when no monitor contains it.
Result<Json> monitor_from_point(const Invoke& call) {
  // Both coordinates are required; the first one that cannot be read ends the call with its error.
  auto x = number(call, "x");
  if (!x) return x.error();
  auto y = number(call, "y");
  if (!y) return y.error();
  GdkDisplay* d = display_of(call);
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    // GDK's geometry is logical, so the point is divided by each candidate's scale in turn. The
    // division stays in doubles: at scale 2, on a monitor 1920 wide starting at 0, physical x 3839
    // becomes 1919.5 and is inside, while 3840 becomes 1920 and is outside.
    double lx = x.value() / s, ly = y.value() / s;
    // The right and bottom edges are excluded, so a point on the border of two adjoining monitors
    // of equal scale matches just one.
    if (lx >= g.x && lx < g.x + g.width && ly >= g.y && ly < g.y + g.height) return monitor_json(m);
  }
  return Json(nullptr);
}

// The pointer's position belongs to the display rather than to a window, so a display without a
// seat or pointer is an error, not a position of 0,0.
Result<Json> cursor_position(const Invoke& call) {
  GdkDisplay* d = display_of(call);
  GdkSeat* seat = gdk_display_get_default_seat(d);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{"no pointer device"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The scale comes from the monitor under the pointer, since the target window may be on another
  // one. With no monitor the logical position is returned unscaled.
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  return xy(x * s, y * s);
}

// Reports GTK's dark preference, not the theme's name: a theme with dark colours still answers
// "light" while the preference is off. Without settings the answer is also "light".
Result<Json> theme(const Invoke& call) {
  GtkSettings* settings = call.window && WindowHandle::Impl::of(*call.window)->window
                              ? gtk_widget_get_settings(WindowHandle::Impl::of(*call.window)->window)
                              : gtk_settings_get_default();
  gboolean dark = FALSE;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return Json(dark ? "dark" : "light");
}

// Answers null whether or not anything changed. The window manager carries out the request later,
// so is_maximized asked right afterwards may still give the old state.
Result<Json> toggle_maximize(const Win& w) {
  GtkWindow* win = GTK_WINDOW(w->window);
  // GTK refuses to maximize a window that cannot be resized.
  if (!gtk_window_get_resizable(win)) return Json(nullptr);
  if (gtk_window_is_maximized(win))
    gtk_window_unmaximize(win);
  else
    gtk_window_maximize(win);
  return Json(nullptr);
}

}  // namespace

// Sets no fallback command, so a name outside this map gets the registry's "not found" answer.
// Commands that need a window go through query or flag; those about the application, display or
// settings take the call itself.
Group window_group() {
  Group g;
  g.name = "window";
  g.commands = {
      {"get_all_windows", on_loop(answering(get_all_windows))},
      {"scale_factor", query([](const Win& w) -> Result<Json> { return Json(double(scale_of(w))); })},
      {"inner_position", query(inner_position)},
      {"outer_position", query([](const Win& w) -> Result<Json> {
         GdkRectangle r = frame_of(w);
         return xy(r.x * scale_of(w), r.y * scale_of(w));
       })},
      {"inner_size", query(inner_size)},
      {"outer_size", query([](const Win& w) -> Result<Json> {
         GdkRectangle r = frame_of(w);
         return wh(r.width * scale_of(w), r.height * scale_of(w));
       })},
      {"is_fullscreen", flag([](GtkWindow*, const Win& w) { return gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN; })},
      {"is_minimized", flag([](GtkWindow*, const Win& w) { return gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED; })},
      {"is_maximized", flag([](GtkWindow* win, const Win&) { return gtk_window_is_maximized(win); })},
      {"is_focused", flag([](GtkWindow* win, const Win&) { return gtk_window_has_toplevel_focus(win); })},
      {"is_decorated", flag([](GtkWindow* win, const Win&) { return gtk_window_get_decorated(win); })},
      {"is_resizable", flag([](GtkWindow* win, const Win&) { return gtk_window_get_resizable(win); })},
      {"is_maximizable", flag([](GtkWindow* win, const Win&) { return gtk_window_get_resizable(win); })},
      // The framework never takes the minimize function away from a window.
      {"is_minimizable", flag([](GtkWindow*, const Win&) { return true; })},
      {"is_closable", flag([](GtkWindow* win, const Win&) { return gtk_window_get_deletable(win); })},
      {"is_visible", flag([](GtkWindow* win, const Win&) { return gtk_widget_get_visible(GTK_WIDGET(win)); })},
      {"is_enabled", flag([](GtkWindow* win, const Win&) { return gtk_widget_get_sensitive(GTK_WIDGET(win)); })},
      {"title", query([](const Win& w) -> Result<Json> {
         // A window without a title gives a null pointer, which becomes an empty string here.
         const char* t = gtk_window_get_title(GTK_WINDOW(w->window));
         return Json(t ? t : "");
       })},
      {"current_monitor", query([](const Win& w) -> Result<Json> {
         // An unrealized window is on no monitor yet, so the answer is null rather than a guess.
         GdkWindow* gw = gtk_widget_get_window(w->window);
         GdkDisplay* d = gtk_widget_get_display(w->window);
         return monitor_json(gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr);
       })},
      {"primary_monitor", on_loop(answering(primary_monitor))},
      {"monitor_from_point", on_loop(answering(monitor_from_point))},
      {"available_monitors", on_loop(answering(available_monitors))},
      {"cursor_position", on_loop(answering(cursor_position))},
      {"theme", on_loop(answering(theme))},
      {"is_always_on_top", flag([](GtkWindow*, const Win& w) { return gdk_state(w) & GDK_WINDOW_STATE_ABOVE; })},
      // Mobile-platform notions that a desktop window does not have.
      {"activity_name", answering([](const Invoke&) -> Result<Json> { return Error{kUnsupported}; })},
      {"scene_identifier", answering([](const Invoke&) -> Result<Json> { return Error{kUnsupported}; })},
      {"internal_toggle_maximize", query(toggle_maximize)},
  };
  return g;
}

}  // namespace vx::groups
