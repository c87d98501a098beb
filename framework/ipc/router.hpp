// The road of one page call, whichever channel brought it: key check, origin,
// access check, then a built-in group or the application's invoke handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/acl/access_table.hpp"
#include "framework/app/app.hpp"
#include "framework/ipc/invoke.hpp"
#include "framework/ipc/recent_calls.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::ipc {

struct IncomingCall {
  std::string presented_key;
  std::string call_id;  // the page API's id of this call ("" for none)
  std::string command;
  Payload payload;
  std::optional<std::string> payload_error;  // the body could not be read as arguments
  // Fills `payload` (or `payload_error`) from the request's body. It runs only
  // for a call that the access table admits, so a refused call costs nothing
  // of its body.
  std::function<void(IncomingCall&)> read_payload;
  std::optional<std::string> address;  // the engine's Origin header, or the web view's address
  std::shared_ptr<WindowHandle::Impl> window;
  // Loop thread. `answer` carries the command's result; `refuse` ends the call
  // without a command answer (dropped, or turned away before the table).
  std::function<void(const CommandResult&)> answer;
  std::function<void(const std::string& why)> refuse;
};

inline constexpr const char* kDropped = "invalid invoke key";
inline constexpr const char* kNoOrigin = "the call has no valid origin";
inline constexpr const char* kDuplicateCall = "the call was delivered already";
inline constexpr const char* kNoCommand = "the call has no command";
inline constexpr const char* kUnreadableArguments = "the IPC call's arguments are not valid JSON";

// Where the calls of one application go.
struct CallRoutes {
  std::string key;
  InvokeHandler handler;                 // the application's commands
  std::function<void(Invoke&&)> groups;  // the "plugin:" commands
  RecentCalls recent_calls;              // loop thread only
};
CallRoutes& call_routes(const AppHandle& app);

// Whether `address` is one of the application's own pages.
acl::CallOrigin call_origin(const AppHandle& app, const url::Url& address);

void route_call(const AppHandle& app, IncomingCall call);

bool key_matches(const std::string& expected, const std::string& presented);

}  // namespace vx::ipc
