// Windows and their one web view. Every operation may be called from any
// thread: it is carried to the event loop in the order of the calls, and only
// current_url() waits for the loop's answer. A handle to a closed window is a
// lease that fails ("window not found"), never a dangling pointer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/result.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vx {

class AppHandle;

// current_url()'s failure when the loop did not answer within the wait: the
// window may well live on; "window not found" and "the event loop has ended"
// mean it is gone.
inline constexpr const char* kWindowNoAnswer = "the window did not answer in time";

enum class WindowEventKind { Focused, Unfocused, Resized, Moved, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// Where a window's web view starts: a remote address (already parsed and
// normalised by the caller) or a path of the application's local pages.
struct WebviewUrl {
  enum class Kind { External, App } kind = Kind::App;
  std::string value;  // the href for External, the page path ("index.html") for App
  static WebviewUrl external(std::string href) { return {Kind::External, std::move(href)}; }
  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
};

struct WindowSettings {
  std::string label;
  WebviewUrl url;
  std::string title;
  double width = 800, height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool drag_drop_handler = true;          // the framework's own handling of drops
  std::vector<std::string> init_scripts;  // top frame only, at document start
};

class WindowHandle {
 public:
  struct Impl;
  explicit WindowHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  const std::string& label() const;
  bool alive() const;

  Result<std::string> current_url() const;  // waits for the loop's answer, at most 30 s
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> focus() const;
  Result<void> close() const;
  Result<void> set_size(double width, double height) const;  // inner size, logical pixels
  Result<void> center() const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> set_fullscreen(bool on) const;
  Result<void> set_decorations(bool on) const;
  Result<void> navigate(const std::string& href) const;
  Result<void> clear_browsing_data() const;
  // Runs in the page's world, or in the named script world; answer ignored.
  Result<void> eval(std::string script, std::string world = {}) const;
  // Runs `fn` on the loop with the native web view; on the loop thread it runs before returning.
  Result<void> with_native_webview(std::function<void(WebKitWebView*)> fn) const;
  Result<void> on_event(std::function<void(const WindowEvent&)> listener) const;

 private:
  std::shared_ptr<Impl> impl_;
};

// The application's open windows.
std::optional<WindowHandle> find_window(const AppHandle& app, const std::string& label);
std::vector<WindowHandle> windows(const AppHandle& app);

class WindowBuilder {
 public:
  WindowBuilder(std::string label, WebviewUrl url);
  WindowBuilder& title(std::string t);
  WindowBuilder& inner_size(double w, double h);
  WindowBuilder& min_inner_size(double w, double h);
  WindowBuilder& maximized(bool on);
  WindowBuilder& visible(bool on);
  WindowBuilder& focused(bool on);
  WindowBuilder& disable_drag_drop_handler();
  WindowBuilder& add_init_script(std::string script);
  const WindowSettings& settings() const { return s_; }

  // Builds on the loop (waits, at most 30 s, when called from another thread). Labels are
  // unique: a label already in use is refused.
  Result<WindowHandle> build(const AppHandle& app) &&;

 private:
  WindowSettings s_;
};

}  // namespace vx
