// Reading a command's named arguments from its payload, with the framework's
// invalid-argument texts. Header-only: the handler decodes, the transport
// only delivers the payload.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx::args {

// What the JSON reader calls a value it did not expect.
inline std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

inline Error invalid(std::string_view command, std::string_view key, std::string_view reason) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + std::string(reason)};
}

inline Error invalid_type(std::string_view command, std::string_view key, const Json& found,
                          std::string_view expected) {
  return invalid(command, key, "invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

// The value under `key`: absent (nullptr) when the key is missing or the
// payload is not an object; an error for a bytes payload.
inline Result<const Json*> lookup(const Invoke& call, std::string_view key) {
  if (call.payload.is_bytes()) {
    return invalid(call.command, key,
                   "command " + call.command + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
  }
  const Json* root = call.payload.json();
  if (!root || !root->is_object()) return static_cast<const Json*>(nullptr);
  auto it = root->find(std::string(key));
  if (it == root->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

// The answer to a window-bound command called from a web view that is not a window's.
inline constexpr const char kNotAWindow[] = "current webview is not a WebviewWindow";

// The same without a copy: the view lives as long as the call's payload.
inline Result<std::string_view> text_view(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!v.value())
    return invalid(call.command, key, "command " + call.command + " missing required key " + std::string(key));
  if (!v.value()->is_string()) return invalid_type(call.command, key, *v.value(), "a string");
  return std::string_view(v.value()->get_ref<const std::string&>());
}

inline Result<std::string> text(const Invoke& call, std::string_view key) {
  auto v = text_view(call, key);
  if (!v) return v.error();
  return std::string(v.value());
}

inline Result<std::optional<std::string>> opt_text(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!v.value() || v.value()->is_null()) return std::optional<std::string>();
  if (!v.value()->is_string()) return invalid_type(call.command, key, *v.value(), "a string");
  return std::optional<std::string>(v.value()->get<std::string>());
}

inline Result<std::optional<double>> opt_f64(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!v.value() || v.value()->is_null()) return std::optional<double>();
  if (!v.value()->is_number()) return invalid_type(call.command, key, *v.value(), "f64");
  return std::optional<double>(v.value()->get<double>());
}

inline Result<std::optional<float>> opt_f32(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!v.value() || v.value()->is_null()) return std::optional<float>();
  if (!v.value()->is_number()) return invalid_type(call.command, key, *v.value(), "f32");
  // Nearest float of the same sign; out-of-range magnitudes become infinities.
  return std::optional<float>(static_cast<float>(v.value()->get<double>()));
}

inline Result<std::optional<uint64_t>> opt_u64(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  const Json* j = v.value();
  if (!j || j->is_null()) return std::optional<uint64_t>();
  if (j->is_number_unsigned()) return std::optional<uint64_t>(j->get<uint64_t>());
  if (j->is_number_integer()) {
    return invalid(call.command, key, "invalid value: " + describe_json(*j) + ", expected u64");
  }
  return invalid_type(call.command, key, *j, "u64");
}

}  // namespace vx::args
