// An application without a running loop, for calling group handlers
// directly: the test's thread is the loop thread and pumps GLib by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "framework/app/app.hpp"
#include "framework/groups/builtin.hpp"
#include "framework/ipc/resolver.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::test {

// Points HOME and the XDG directories into a fresh temporary directory, before
// GLib reads (and caches) them.
inline std::string private_home() {
  static std::string home = [] {
    char tmpl[] = "/tmp/vx-groups-test-XXXXXX";
    std::string dir = g_mkdtemp(tmpl);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    g_mkdir_with_parents((dir + "/run").c_str(), 0700);
    g_mkdir_with_parents((dir + "/tmp").c_str(), 0700);
    return dir;
  }();
  return home;
}

inline void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Pumps the loop until `done` holds or 10 s have passed.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

inline AppHandle make_app() {
  AppContext ctx;
  ctx.identity.name = "vx-groups-test";
  ctx.identity.identifier = "example.vx.groups";
  ctx.identity.version_text = "2.3.4";
  ctx.global_script = false;
  return AppHandle::create(std::move(ctx), g_main_context_default());
}

// Runs `cmd` of `group` as a page call from `window` and waits for its answer.
inline CommandResult call(const AppHandle& app, const groups::Group& group, const std::string& cmd,
                          Json args = Json::object(), std::shared_ptr<WindowHandle::Impl> window = nullptr) {
  auto answer = std::make_shared<std::optional<CommandResult>>();
  std::string key = "plugin:" + group.name + "|" + cmd;
  Invoke invoke{key, Payload{std::move(args)}, window ? std::make_shared<WindowHandle>(window) : nullptr,
                std::make_shared<AppHandle>(app),
                ipc::make_resolver(app.loop_queue(), [answer](const CommandResult& r) { *answer = r; })};
  auto it = group.commands.find(cmd);
  if (it == group.commands.end()) return CommandResult::error("test: no command " + key);
  it->second(std::move(invoke));
  if (!pump_until([&] { return answer->has_value(); })) return CommandResult::error("test: no answer");
  return **answer;
}

// The value of a call that must succeed.
inline Json value_of(const CommandResult& r) {
  EXPECT_FALSE(r.is_error()) << r.error_text();
  return r.is_error() ? Json() : r.json();
}

}  // namespace vx::test
