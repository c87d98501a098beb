#include "framework/events/emit.hpp"

#include "framework/events/drag_drop.hpp"
#include "framework/ipc/bridge.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::events {

namespace {

std::string script_literal(const std::string& s) { return Json(s).dump(-1, ' ', true, Json::error_handler_t::replace); }

// The event's message as a script literal. Handed on as JSON text, not as a
// script literal of its own, so that a member named "__proto__" stays a member.
std::string message_literal(const std::string& event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  return script_literal(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string script_for(const std::string& doc, const std::string& message) {
  return "typeof __vxDeliverEvent==='function'&&__vxDeliverEvent(" + script_literal(doc) + "," + message + ");";
}

}  // namespace

std::string dispatch_script(const std::string& doc, const std::string& event, const Json& payload) {
  return script_for(doc, message_literal(event, payload));
}

ListenerRegistry& listeners(const AppHandle& app) { return app.part<ListenerRegistry>(); }

Result<void> deliver(const AppHandle& app, const std::optional<std::string>& target, const std::string& event,
                     const Json& payload) {
  if (!valid_event_name(event)) return Error{kInvalidEventName};
  if (app.loop_ended()) return Error{kLoopEnded};
  std::optional<std::string> message;  // written once, for every window that listens
  for (const auto& listening : listeners(app).listening(event)) {
    if (target && *target != listening.label) continue;
    if (auto w = window_registry(app).find(listening.label)) {
      if (!message) message = message_literal(event, payload);
      // The relay hands the event on only when the window still shows the
      // document that listened. A window closing meanwhile just misses it.
      (void)WindowHandle(w).eval(script_for(listening.doc, *message), ipc::kRelayWorld);
    }
  }
  return {};
}

void install_events(const AppHandle& app) {
  WindowRegistry& windows = window_registry(app);
  windows.on_destroyed.push_back(
      [&registry = listeners(app)](const std::string& label) { registry.drop_window(label); });
  windows.on_built.push_back(
      [weak = app.weak()](const std::shared_ptr<WindowHandle::Impl>& window, const WindowSettings& settings) {
        if (settings.drag_drop_handler) install_drop_handler(window, weak);
      });
}

}  // namespace vx::events

namespace vx {

Result<void> emit(const AppHandle& app, const std::string& event, const Json& payload) {
  return events::deliver(app, std::nullopt, event, payload);
}

Result<void> emit_to(const AppHandle& app, const std::string& label, const std::string& event, const Json& payload) {
  return events::deliver(app, label, event, payload);
}

}  // namespace vx
