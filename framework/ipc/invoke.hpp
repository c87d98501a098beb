// One page call as the application's invoke handler receives it, and the
// one-shot resolver through which it is answered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.hpp"

namespace vx {

// Objects keep the order in which they were written, as page scripts expect.
using Json = nlohmann::ordered_json;

class AppHandle;
class WindowHandle;

// A command's answer: a JSON value, or an error text (sent as a JSON string).
class CommandResult {
 public:
  static CommandResult value(Json v) { return CommandResult(std::move(v), false); }
  static CommandResult error(std::string text) { return CommandResult(Json(std::move(text)), true); }
  static CommandResult null() { return value(nullptr); }
  static CommandResult from(const Result<void>& r) { return r ? null() : error(r.error().text); }

  bool is_error() const { return is_error_; }
  const Json& json() const { return json_; }
  std::string error_text() const { return is_error_ ? json_.get<std::string>() : std::string(); }

 private:
  CommandResult(Json j, bool e) : json_(std::move(j)), is_error_(e) {}
  Json json_;
  bool is_error_;
};

// Answers a call exactly once, from any thread; the answer reaches the page
// through the event loop. Later answers are ignored.
class Resolver {
 public:
  struct State;
  explicit Resolver(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void resolve(CommandResult result) const;
  bool answered() const;

 private:
  std::shared_ptr<State> state_;
};

struct Payload {
  std::variant<Json, std::vector<uint8_t>> data;  // JSON arguments, or a raw byte body
  bool is_bytes() const { return data.index() == 1; }
  const Json* json() const { return std::get_if<0>(&data); }
};

struct Invoke {
  std::string command;
  Payload payload;
  std::shared_ptr<WindowHandle> window;  // the calling window (null when not a window's web view)
  std::shared_ptr<AppHandle> app;
  Resolver resolver;
};

// Runs `command`, which answers through `resolver`; a throw answers with its
// text ("the command failed" for what is not an exception). Commands are the
// application's code, and a throw must neither unwind into the engine's
// callbacks or the run time's threads nor leave the page without its answer.
void answer_throws(const Resolver& resolver, const std::function<void()>& command);

// Returns whether the command is known. When it returns false without having
// answered, the framework answers "Command NAME not found".
using InvokeHandler = std::function<bool(Invoke&&)>;

}  // namespace vx
