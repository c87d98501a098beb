// What the built-in groups share: running on the loop thread, answering a
// Result, the window a command is about, and argument readers that
// command_args.hpp does not have.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/loop_queue.hpp"
#include "framework/groups/registry.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::groups {

inline constexpr const char* kNotAWebviewWindow = args::kNotAWindow;

// GTK may only be touched on the loop thread: a command that arrives
// elsewhere is carried there first.
inline Command on_loop(Command cmd) {
  return [cmd = std::move(cmd)](Invoke&& call) {
    const auto& queue = call.app->loop_queue();
    if (queue->on_loop_thread()) return cmd(std::move(call));
    auto boxed = std::make_shared<Invoke>(std::move(call));
    Resolver resolver = boxed->resolver;
    if (!queue->post([cmd, boxed]() { cmd(std::move(*boxed)); })) {
      resolver.resolve(CommandResult::error(kLoopEnded));
    }
  };
}

inline void reply(const Invoke& call, Result<Json> r) {
  call.resolver.resolve(r ? CommandResult::value(std::move(r).value()) : CommandResult::error(r.error().text));
}

// A handler that decodes, acts and returns its answer.
template <class F>
Command answering(F fn) {
  return [fn](Invoke&& call) { reply(call, fn(call)); };
}

// The window named by the optional `key` argument, else the calling one;
// loop thread only, and only while its widgets exist.
inline Result<std::shared_ptr<WindowHandle::Impl>> target_window(const Invoke& call, std::string_view key = "label") {
  auto label = args::opt_text(call, key);
  if (!label) return label.error();
  std::shared_ptr<WindowHandle::Impl> w;
  if (label.value()) {
    w = window_registry(*call.app).find(*label.value());
  } else {
    if (!call.window) return Error{kNotAWebviewWindow};
    w = WindowHandle::Impl::of(*call.window);
  }
  if (!w || !w->window) return Error{kWindowNotFound};
  return w;
}

inline Error missing(const Invoke& call, std::string_view key) {
  return args::invalid(call.command, key, "command " + call.command + " missing required key " + std::string(key));
}

inline Result<const Json*> required(const Invoke& call, std::string_view key) {
  auto v = args::lookup(call, key);
  if (!v) return v.error();
  if (!v.value() || v.value()->is_null()) return missing(call, key);
  return v.value();
}

inline Result<bool> boolean(const Invoke& call, std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  if (!v.value()->is_boolean()) return args::invalid_type(call.command, key, *v.value(), "a boolean");
  return v.value()->get<bool>();
}

inline Result<double> number(const Invoke& call, std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  if (!v.value()->is_number()) return args::invalid_type(call.command, key, *v.value(), "f64");
  return v.value()->get<double>();
}

inline Result<uint32_t> u32_of(const Invoke& call, std::string_view key, const Json& j) {
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<int64_t>() >= 0)) {
    return args::invalid_type(call.command, key, j, "u32");
  }
  uint64_t n = j.get<uint64_t>();
  if (n > UINT32_MAX)
    return args::invalid(call.command, key, "invalid value: " + args::describe_json(j) + ", expected u32");
  return static_cast<uint32_t>(n);
}

inline Result<uint32_t> u32(const Invoke& call, std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  return u32_of(call, key, *v.value());
}

// A list of bytes as the page API sends it: an array of integers 0..255.
inline Result<std::vector<uint8_t>> bytes(const Invoke& call, std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  const Json& j = *v.value();
  if (!j.is_array()) return args::invalid_type(call.command, key, j, "a sequence of bytes");
  std::vector<uint8_t> out;
  out.reserve(j.size());
  for (const Json& b : j) {
    if (!b.is_number_unsigned() && !(b.is_number_integer() && b.get<int64_t>() >= 0)) {
      return args::invalid_type(call.command, key, b, "u8");
    }
    if (b.get<uint64_t>() > 255)
      return args::invalid(call.command, key, "invalid value: " + args::describe_json(b) + ", expected u8");
    out.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
  }
  return out;
}

inline Result<std::vector<std::string>> texts(const Invoke& call, std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  const Json& j = *v.value();
  if (!j.is_array()) return args::invalid_type(call.command, key, j, "a sequence");
  std::vector<std::string> out;
  for (const Json& s : j) {
    if (!s.is_string()) return args::invalid_type(call.command, key, s, "a string");
    out.push_back(s.get<std::string>());
  }
  return out;
}

}  // namespace vx::groups
