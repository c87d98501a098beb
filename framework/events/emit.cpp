#include "framework/events/emit.hpp"

#include "framework/ipc/page_scripts.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::events {

std::string dispatch_script(const std::string& doc, const std::string& event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  // Handed on as JSON text, not as a script literal, so that a member named
  // "__proto__" stays a member.
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto literal = [](const std::string& s) { return Json(s).dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "typeof __vxDeliverEvent==='function'&&__vxDeliverEvent(" + literal(doc) + "," + literal(text) + ");";
}

Result<void> deliver(AppHandle::Impl& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload) {
  if (!valid_event_name(event)) return Error{kInvalidEventName};
  if (app.loop_ended) return Error{kLoopEnded};
  for (const auto& listening : app.listeners.listening(event)) {
    if (target && *target != listening.label) continue;
    if (auto w = app.find_window(listening.label)) {
      // The relay hands the event on only when the window still shows the
      // document that listened. A window closing meanwhile just misses it.
      (void)WindowHandle(w).eval(dispatch_script(listening.doc, event, payload), ipc::kRelayWorld);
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
