// A window and its web view as the framework holds them. The native widgets
// are touched only on the loop thread; a handle from another thread reaches
// them through the app's loop queue.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/loop_queue.hpp"
#include "framework/window/window.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vx {

inline constexpr const char* kWindowNotFound = "window not found";

struct WindowHandle::Impl {
  // The window behind a handle, for the framework's rooms.
  static const std::shared_ptr<Impl>& of(const WindowHandle& handle) { return handle.impl_; }

  std::string label;
  std::shared_ptr<LoopQueue> queue;
  std::atomic<bool> alive{true};
  // How long current_url() waits for the loop's answer.
  std::chrono::milliseconds answer_wait{30000};

  // Loop thread only.
  GtkWidget* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::vector<std::function<void(const WindowEvent&)>> listeners;
  int x = 0, y = 0, width = 0, height = 0;  // last configure
  // The address of the document the web view shows. The engine's own address
  // moves to a navigation's target as soon as the shell starts one, while the
  // old document still runs; calls are judged by the document that makes them.
  std::string page_uri;
  bool navigating = false;  // a navigation the framework started has not committed yet
  // A resize not yet acted on: GTK reports the old size until the next configure.
  std::optional<std::pair<int, int>> asked_size;
  // While the engine finishes a request that later ones depend on (clearing
  // data before a navigation), this window's later operations wait here.
  bool held = false;
  std::deque<std::function<void()>> waiting;
  // When the page was reloaded after its web process ended, latest last.
  std::deque<std::chrono::steady_clock::time_point> crash_reloads;

  // Queues `op` for the loop (or runs it there at once); `op` is skipped when
  // the window is gone by then. `now_on_loop`: a call made on the loop thread
  // itself runs at once even while the window is held (it could not wait).
  // Loop thread: the engine's address changed, or a load reached `event`.
  void note_uri_change();
  void note_load(int event);
  // Loop thread: starts loading `href` in place of the current document.
  void load(const std::string& href);
  // Loop thread: the web process ended (`why`); reloads the page unless that
  // happened too often lately. False when it gave up.
  bool reload_after_crash(const char* why);

  static Result<void> run(const std::shared_ptr<Impl>& self, std::function<void(Impl&)> op, bool now_on_loop = false);
  void notify(WindowEventKind kind);
  // Loop thread: runs `op` now, or after the request that holds the window.
  void run_in_turn(std::function<void()> op);
  void release();
};

// A size in logical pixels as GTK takes it: whole, at least 1, never past what
// a screen could hold, whatever number a caller passed.
int to_pixels(double logical);

// The application's windows, and what the rooms above add to each one.
class WindowRegistry {
 public:
  std::shared_ptr<WindowHandle::Impl> find(const std::string& label) const;
  // Loop thread: the window whose web view is `view`.
  std::shared_ptr<WindowHandle::Impl> of(WebKitWebView* view) const;
  std::vector<std::shared_ptr<WindowHandle::Impl>> all() const;
  // False when the label is taken.
  bool add(const std::shared_ptr<WindowHandle::Impl>& window);
  // Loop thread: forgets a destroyed window; true when it was the last one.
  bool remove(const std::string& label);

  // Set up before the first window is built, then only read (loop thread).
  WebKitWebContext* web_context = nullptr;  // shared by every web view; lives until the process ends
  std::vector<std::string> custom_schemes;  // the schemes registered on the web context
  std::vector<std::string> page_scripts;    // page world, ahead of each window's own init scripts
  // After the window's own scripts: what a room adds to a new web view's content.
  std::vector<std::function<void(WebKitUserContentManager*, const std::shared_ptr<WindowHandle::Impl>&)>> on_content;
  // When the widgets exist, before the first load.
  std::vector<std::function<void(const std::shared_ptr<WindowHandle::Impl>&, const WindowSettings&)>> on_built;
  // When a window is gone, before it is forgotten.
  std::vector<std::function<void(const std::string& label)>> on_destroyed;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<WindowHandle::Impl>> windows_;
  bool had_window_ = false;
  std::once_flag cleanup_once_;
  friend WindowRegistry& window_registry(const AppHandle& app);
};

WindowRegistry& window_registry(const AppHandle& app);

// Adds a script to the top frame of a content manager's pages at document
// start, in the page's world or in `world`.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world = nullptr);

// Builds the window and its web view (loop thread).
Result<WindowHandle> create_window(const AppHandle& app, WindowSettings settings);

}  // namespace vx
