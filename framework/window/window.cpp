/*
 * Keeps the registry of open windows and carries operations on them to the event loop thread,
 * where GTK and WebKit must be used. Handle methods wrap their work in a closure for Impl::run(),
 * which checks that the window still exists once the closure's turn comes. While a window is held
 * for an asynchronous clearing, its operations line up in a queue that release() drains in order.
 * The window also tracks its page address across navigations and limits reloads after web process
 * crashes.
 */
#include "framework/window/window_impl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/loop_wait.hpp"

namespace vx {

// Hands out a shared pointer copied under the lock, so the Impl stays valid for the caller even if
// the window is removed right after.
std::shared_ptr<WindowHandle::Impl> WindowRegistry::find(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<WindowHandle::Impl> WindowRegistry::of(WebKitWebView* view) const {
  // Without this test a null view would match a window whose webview is null.
  if (!view) return nullptr;
  std::lock_guard lock(mu_);
  for (const auto& [label, w] : windows_) {
    if (w->webview == view) return w;
  }
  return nullptr;
}

// Returns a snapshot, so callers can work on the windows, even destroy them, without holding the
// lock or iterating a map that changes.
std::vector<std::shared_ptr<WindowHandle::Impl>> WindowRegistry::all() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<WindowHandle::Impl>> out;
  for (const auto& [label, w] : windows_) out.push_back(w);
  return out;
}

bool WindowRegistry::add(const std::shared_ptr<WindowHandle::Impl>& window) {
  std::lock_guard lock(mu_);
  // A label already in use leaves the first window in place and returns false.
  if (!windows_.emplace(window->label, window).second) return false;
  had_window_ = true;
  return true;
}

bool WindowRegistry::remove(const std::string& label) {
  std::lock_guard lock(mu_);
  windows_.erase(label);
  // True once no window is left, but not before a first one was added. With "a" and "b" open,
  // removing "a" gives false and then "b" gives true.
  return had_window_ && windows_.empty();
}

WindowRegistry& window_registry(const AppHandle& app) {
  WindowRegistry& registry = app.part<WindowRegistry>();
  // Every lookup passes through here, so call_once keeps the cleanup hook from being added again
  // each time.
  std::call_once(registry.cleanup_once_, [&] {
    app.at_cleanup([&registry, queue = app.loop_queue()]() {
      // Widgets may be destroyed only on the loop thread; a cleanup run elsewhere leaves them
      // alone.
      if (!queue->on_loop_thread()) return;
      for (const auto& w : registry.all()) {
        if (w->window) gtk_widget_destroy(w->window);
      }
    });
  });
  return registry;
}

std::optional<WindowHandle> find_window(const AppHandle& app, const std::string& label) {
  if (auto w = window_registry(app).find(label)) return WindowHandle(w);
  return std::nullopt;
}

std::vector<WindowHandle> windows(const AppHandle& app) {
  std::vector<WindowHandle> out;
  for (const auto& w : window_registry(app).all()) out.emplace_back(w);
  return out;
}

Result<void> WindowHandle::Impl::run(const std::shared_ptr<Impl>& self, std::function<void(Impl&)> op,
                                     bool now_on_loop) {
  // An early answer for a window already gone. Success from run() means only that the operation
  // was accepted: it may still be skipped if the window is destroyed before its turn.
  if (!self->alive) return Error{kWindowNotFound};
  // Must be worked out before posting: inside the closure the thread is the loop thread even for
  // calls that came from another one.
  bool at_once = now_on_loop && self->queue->on_loop_thread();
  bool queued = self->queue->run_or_post([self, op = std::move(op), at_once]() {
    auto guarded = [self, op]() {
      // Checked when the operation runs, not when it was asked for, so operations can use w.window
      // without a null test.
      if (self->window) op(*self);
    };
    if (at_once)
      guarded();
    else
      self->run_in_turn(guarded);
  });
  if (!queued) return Error{kLoopEnded};
  return {};
}

// held and waiting have no lock of their own; this and release() belong on the loop thread.
void WindowHandle::Impl::run_in_turn(std::function<void()> op) {
  if (held) {
    waiting.push_back(std::move(op));
    return;
  }
  op();
}

void WindowHandle::Impl::release() {
  held = false;
  // An operation may hold the window again. With a clearing and a navigation waiting, the clearing
  // starts and sets held, the loop stops, and the navigation waits for the next release().
  while (!held && !waiting.empty()) {
    // Taken off the queue before it runs, since the operation may itself change the queue.
    auto op = std::move(waiting.front());
    waiting.pop_front();
    op();
  }
}

// A listener added during an event gets its first call with the next event.
void WindowHandle::Impl::notify(WindowEventKind kind) {
  WindowEvent ev{kind};
  // A listener may add listeners; iterate over a copy.
  auto copy = listeners;
  for (auto& l : copy) l(ev);
}

const std::string& WindowHandle::label() const { return impl_->label; }
bool WindowHandle::alive() const { return impl_->alive; }

Result<std::string> WindowHandle::current_url() const {
  if (!impl_->alive) return Error{kWindowNotFound};
  auto self = impl_;
  auto queue = impl_->queue;
  // On the loop thread the answer cannot wait for a held window.
  bool at_once = queue->on_loop_thread();
  // Bounded: a window held for an engine request that never completes (its
  // web process gone, say) must not stall the caller for good.
  return wait_on_loop<std::string>(
      *queue, self->answer_wait, kWindowNoAnswer,
      [queue] { return Error{queue->closed() ? kLoopEnded : kWindowNotFound}; },
      [self, at_once](LoopAnswer<std::string> reply) {
        auto answer = [self, reply = std::move(reply)]() {
          if (!self->webview) return;  // the dropped reply answers "window not found"
          // Answers with the recorded address, so during a pending navigation the caller still
          // gets the page that is showing, not the one being loaded.
          reply(self->page_uri);
        };
        if (at_once)
          answer();
        else
          self->run_in_turn(answer);
      });
}

Result<void> WindowHandle::show() const {
  return Impl::run(impl_, [](Impl& w) { gtk_widget_show(w.window); });
}

Result<void> WindowHandle::hide() const {
  return Impl::run(impl_, [](Impl& w) { gtk_widget_hide(w.window); });
}

Result<void> WindowHandle::focus() const {
  return Impl::run(impl_, [](Impl& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

// Only asks for closing, as the window manager's close button does; a delete-event handler can
// still refuse, so success does not mean the window is gone.
Result<void> WindowHandle::close() const {
  return Impl::run(impl_, [](Impl& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

void WindowHandle::Impl::note_uri_change() {
  // Same-document changes (pushState, fragments) move the address of the
  // document itself; a pending navigation of ours moves it only on commit.
  if (navigating || !webview) return;
  const char* uri = webkit_web_view_get_uri(webview);
  page_uri = uri ? uri : "";
}

void WindowHandle::Impl::note_load(int event) {
  if (!webview) return;
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    // Cleared first, or note_uri_change() would return early and keep the old address. The
    // finished event also follows a failed load, so a navigation that never commits does not leave
    // the flag set.
    navigating = false;
    note_uri_change();
  }
}

void WindowHandle::Impl::load(const std::string& href) {
  // Set before the load starts, so that an address change reported during the call is already
  // ignored.
  navigating = true;
  webkit_web_view_load_uri(webview, href.c_str());
}

namespace {
// A page that takes its web process down each time it loads must not keep
// the shell restarting engines.
constexpr size_t kCrashReloads = 3;
constexpr auto kCrashWindow = std::chrono::minutes(1);
}  // namespace

// Allows three reloads in a sliding minute. After reloads at 0, 10 and 20 s, a crash at 30 s is
// refused; one at 61 s instead drops the entry for 0 s, finds two left and reloads. False means no
// reload was started.
bool WindowHandle::Impl::reload_after_crash(const char* why) {
  if (!webview) return false;
  // A steady clock, so that setting the system time neither extends nor cuts the minute.
  const auto now = std::chrono::steady_clock::now();
  while (!crash_reloads.empty() && now - crash_reloads.front() >= kCrashWindow) crash_reloads.pop_front();
  if (crash_reloads.size() >= kCrashReloads) {
    std::fprintf(stderr,
                 "web process of window `%s` ended: %s; not reloading again after %zu reloads within a minute\n",
                 label.c_str(), why, kCrashReloads);
    return false;
  }
  crash_reloads.push_back(now);
  webkit_web_view_reload(webview);
  return true;
}

int to_pixels(double logical) {
  constexpr double kMax = 1 << 20;
  if (!(logical >= 1)) return 1;  // below 1, and NaN
  return static_cast<int>(std::min(logical, kMax));
}

Result<void> WindowHandle::set_size(double width, double height) const {
  // Written as a negation so that NaN is refused as well. Tested here because an error found later
  // on the loop could not reach the caller.
  if (!(width >= 1) || !(height >= 1)) return Error{"window size must be at least 1 x 1"};
  int w = to_pixels(width), h = to_pixels(height);
  return Impl::run(impl_, [w, h](Impl& win) {
    gtk_window_resize(GTK_WINDOW(win.window), w, h);
    // GTK applies the resize later and until then reports the old size; center() uses this note
    // instead.
    win.asked_size = std::make_pair(w, h);
  });
}

Result<void> WindowHandle::center() const {
  return Impl::run(impl_, [](Impl& w) {
    GtkWindow* win = GTK_WINDOW(w.window);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    if (w.asked_size) {
      // The size the window is about to take, never below what its content needs.
      GtkRequisition minimum{};
      gtk_widget_get_preferred_size(w.window, &minimum, nullptr);
      width = std::max(w.asked_size->first, minimum.width);
      height = std::max(w.asked_size->second, minimum.height);
      // Used once: a later center() reads the real size, which the user may have changed by then.
      w.asked_size.reset();
    }
    // In a work area at (0, 27) of 1920 x 1053, an 800 x 600 window goes to (560, 253). A window
    // larger than the area gets a negative offset and overhangs both sides equally.
    gtk_window_move(win, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

Result<void> WindowHandle::maximize() const {
  return Impl::run(impl_, [](Impl& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
}

Result<void> WindowHandle::unmaximize() const {
  return Impl::run(impl_, [](Impl& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
}

Result<void> WindowHandle::set_fullscreen(bool on) const {
  return Impl::run(impl_, [on](Impl& w) {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
  });
}

Result<void> WindowHandle::set_decorations(bool on) const {
  return Impl::run(impl_, [on](Impl& w) { gtk_window_set_decorated(GTK_WINDOW(w.window), on); });
}

Result<void> WindowHandle::navigate(const std::string& href) const {
  return Impl::run(impl_, [href](Impl& w) { w.load(href); });
}

namespace {

// Keeps the Impl alive until the clearing ends, even if every handle is dropped meanwhile.
struct ClearRun {
  std::shared_ptr<WindowHandle::Impl> window;
};

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearRun> run(static_cast<ClearRun*>(data));
  // A failed clearing is not reported: the request was not waited for.
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  // Released whatever the result was, or the waiting operations would never run.
  run->window->release();
}

}  // namespace

// The caller does not wait, but this window's later operations (a navigation
// to a signed-out page) do: the engine clears asynchronously.
Result<void> WindowHandle::clear_browsing_data() const {
  auto self = impl_;
  return Impl::run(impl_, [self](Impl& w) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(w.webview);
    // Set before the clearing starts, so that whatever comes next lines up behind it. Other
    // windows are not held, though they share the web context and its data.
    w.held = true;
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared, new ClearRun{self});
  });
}

Result<void> WindowHandle::eval(std::string script, std::string world) const {
  return Impl::run(impl_, [script = std::move(script), world = std::move(world)](Impl& w) {
    // The length is passed explicitly, and a null world selects the page's own. With no callback
    // given, script errors and results go unreported.
    webkit_web_view_evaluate_javascript(w.webview, script.c_str(), static_cast<gssize>(script.size()),
                                        world.empty() ? nullptr : world.c_str(), nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> WindowHandle::with_native_webview(std::function<void(WebKitWebView*)> fn) const {
  // The final true lets a call from the loop thread skip the queue of a held window, so it can
  // overtake operations asked for earlier.
  return Impl::run(
      impl_, [fn = std::move(fn)](Impl& w) { fn(w.webview); }, true);
}

Result<void> WindowHandle::on_event(std::function<void(const WindowEvent&)> listener) const {
  // Added on the loop, where the operations run, so the list needs no lock; events before that
  // turn are missed.
  return Impl::run(impl_, [listener = std::move(listener)](Impl& w) { w.listeners.push_back(listener); });
}

}  // namespace vx
