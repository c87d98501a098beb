#include "framework/events/emit.hpp"

#include "framework/window/window_impl.hpp"

namespace vx::events {

std::string dispatch_script(const std::string& event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  // Read as JSON in the page, not as a script literal, so that a member named
  // "__proto__" stays a member.
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__VX_SHELL__&&window.__VX_SHELL__.__dispatch_event(JSON.parse(" +
         Json(text).dump(-1, ' ', true) + "));";
}

Result<void> deliver(AppHandle::Impl& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload) {
  if (!valid_event_name(event)) return Error{kInvalidEventName};
  if (app.loop_ended) return Error{kLoopEnded};
  std::string script = dispatch_script(event, payload);
  for (const auto& label : app.listeners.listening(event)) {
    if (target && *target != label) continue;
    if (auto w = app.find_window(label)) {
      // A window closing meanwhile just misses the event.
      (void)WindowHandle(w).eval(script);
    }
  }
  return {};
}

}  // namespace vx::events

namespace vx {

Result<void> AppHandle::emit(const std::string& event, const Json& payload) const {
  return events::deliver(*impl_, std::nullopt, event, payload);
}

Result<void> AppHandle::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  return events::deliver(*impl_, label, event, payload);
}

}  // namespace vx
