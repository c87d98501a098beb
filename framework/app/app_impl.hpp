// The running application as the framework's own code sees it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/loop_queue.hpp"
#include "framework/events/listeners.hpp"
#include "framework/groups/registry.hpp"
#include "framework/ipc/recent_calls.hpp"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vx {

// Framework error texts that reach callers.
inline constexpr const char* kWindowNotFound = "window not found";
inline constexpr const char* kLoopEnded = "the event loop has ended";

struct AppHandle::Impl {
  AppContext ctx;
  std::string key;
  InvokeHandler handler;
  groups::Registry groups;
  events::ListenerRegistry listeners;
  ipc::RecentCalls recent_calls;  // loop thread only
  std::shared_ptr<LoopQueue> queue;
  GMainLoop* loop = nullptr;
  WebKitWebContext* web_context = nullptr;  // shared by every web view; lives until the process ends
  std::vector<std::string> custom_schemes;  // the schemes registered on the web context
  std::atomic<int> exit_code{0};
  std::atomic<bool> loop_ended{false};
  std::atomic<int> termination_signal{0};       // the signal that ends the loop, 0 if none
  std::atomic<bool> termination_handled{false};  // its hook has returned
  std::once_flag cleanup_once;
  std::weak_ptr<Impl> self;

  std::mutex state_mu;
  std::map<std::type_index, std::shared_ptr<void>> states;

  std::mutex windows_mu;
  std::map<std::string, std::shared_ptr<WindowHandle::Impl>> windows;
  bool had_window = false;  // guarded by windows_mu

  std::shared_ptr<Impl> shared() const { return self.lock(); }
  std::shared_ptr<WindowHandle::Impl> find_window(const std::string& label);
  // Loop thread: the window whose web view is `view`.
  std::shared_ptr<WindowHandle::Impl> window_of(WebKitWebView* view);
  // Loop thread: forgets a destroyed window and ends the loop after the last one.
  void window_destroyed(const std::string& label);
  void quit_loop();
};

}  // namespace vx
