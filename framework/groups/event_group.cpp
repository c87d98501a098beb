/*
 * Lets pages subscribe to framework events and send them. Each handler checks its arguments in
 * turn and settles the call's resolver once, with the first error or with the outcome.
 * Subscriptions go to the application's ListenerRegistry under the calling window's label and the
 * document's token. Sending goes to the framework's own emit functions, whose Result becomes the
 * answer.
 */
#include "framework/events/emit.hpp"
#include "framework/events/listeners.hpp"
#include "framework/groups/registry.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/window/window.hpp"

namespace vx::groups {
namespace {

inline constexpr const char* kNoWindow = args::kNotAWindow;

Result<std::string> event_name(const Invoke& call) {
  auto name = args::text(call, "event");
  if (!name) return name.error();
  if (!events::valid_event_name(name.value())) return Error{events::kInvalidEventName};
  return name;
}

// lookup() has three outcomes, an error, a null pointer for an absent key, or the value, and they
// are told apart in that order. Negative and fractional numbers are refused as not unsigned.
Result<uint64_t> listener_id(const Invoke& call, std::string_view key) {
  auto v = args::lookup(call, key);
  if (!v) return v.error();
  if (!v.value())
    return args::invalid(call.command, key, "command " + call.command + " missing required key " + std::string(key));
  if (!v.value()->is_number_unsigned()) return args::invalid_type(call.command, key, *v.value(), "u32");
  return v.value()->get<uint64_t>();
}

// A body that is not a JSON object, or one without a payload, reads as null, so an event may be
// sent without a payload.
Json payload_of(const Invoke& call) {
  const Json* root = call.payload.json();
  if (!root || !root->is_object()) return nullptr;
  auto it = root->find("payload");
  return it == root->end() ? Json(nullptr) : *it;
}

// The calling document's token (see ListenerRegistry); absent reads as "".
std::string document_token(const Invoke& call) {
  const Json* root = call.payload.json();
  if (!root || !root->is_object()) return {};
  auto it = root->find("doc");
  return it != root->end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answer(Invoke& call, const Result<void>& r) { call.resolver.resolve(CommandResult::from(r)); }

void listen(Invoke&& call) {
  // The window's label is the registry key, so a call without a window cannot listen. emit and
  // emit_to have no such need.
  if (!call.window) return call.resolver.resolve(CommandResult::error(kNoWindow));
  auto event = event_name(call);
  if (!event) return call.resolver.resolve(CommandResult::error(event.error().text));
  auto id = listener_id(call, "handler");
  if (!id) return call.resolver.resolve(CommandResult::error(id.error().text));
  if (!events::listeners(*call.app).add(call.window->label(), document_token(call), event.value(), id.value())) {
    return call.resolver.resolve(CommandResult::error("the page that listens has been replaced"));
  }
  // The page gets its handler id back, which is the value unlisten expects as "eventId".
  call.resolver.resolve(CommandResult::value(id.value()));
}

void unlisten(Invoke&& call) {
  if (!call.window) return call.resolver.resolve(CommandResult::error(kNoWindow));
  auto event = event_name(call);
  if (!event) return call.resolver.resolve(CommandResult::error(event.error().text));
  auto id = listener_id(call, "eventId");
  if (!id) return call.resolver.resolve(CommandResult::error(id.error().text));
  // The result is dropped on purpose of the protocol: removing twice, or from a replaced document,
  // is answered with null like a real removal.
  events::listeners(*call.app).remove(call.window->label(), document_token(call), event.value(), id.value());
  call.resolver.resolve(CommandResult::null());
}

void emit(Invoke&& call) {
  auto event = event_name(call);
  if (!event) return call.resolver.resolve(CommandResult::error(event.error().text));
  // With three arguments this is vx::emit, found through the namespace of its AppHandle argument,
  // and not a call to this handler itself. emit_to below works the same way.
  answer(call, emit(*call.app, event.value(), payload_of(call)));
}

// The target is a window label, or an object with one ({"label": ...}).
Result<std::string> target_label(const Invoke& call) {
  auto v = args::lookup(call, "target");
  if (!v) return v.error();
  const Json* t = v.value();
  if (!t) return args::invalid(call.command, "target", "command " + call.command + " missing required key target");
  if (t->is_string()) return t->get<std::string>();
  if (t->is_object()) {
    auto it = t->find("label");
    if (it != t->end() && it->is_string()) return it->get<std::string>();
  }
  return args::invalid_type(call.command, "target", *t, "a window label");
}

void emit_to(Invoke&& call) {
  // The target is read before the event, so a call with both wrong reports the target.
  auto target = target_label(call);
  if (!target) return call.resolver.resolve(CommandResult::error(target.error().text));
  auto event = event_name(call);
  if (!event) return call.resolver.resolve(CommandResult::error(event.error().text));
  answer(call, emit_to(*call.app, target.value(), event.value(), payload_of(call)));
}

}  // namespace

Group event_group() {
  Group g;
  g.name = "event";
  g.commands = {{"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emit_to}};
  return g;
}

}  // namespace vx::groups
