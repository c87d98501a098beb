// The application as a page sees it: identity, packaging and app-level
// listeners.
#include <mutex>
#include <set>
#include <tuple>

#include "framework/events/listeners.hpp"
#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"

namespace vx::groups {
namespace {

// Which windows listen for which application-level events, by handler id.
struct AppListeners {
  // The handlers below are not wrapped in on_loop, so they lock this for every access to entries.
  std::mutex mu;
  std::set<std::tuple<std::string, std::string, uint64_t>> entries;  // label, event, id
};

// Creates the state on first use. It is read back from the app rather than returned directly, so
// the caller gets the instance the app really holds.
std::shared_ptr<AppListeners> app_listeners(const AppHandle& app) {
  if (auto l = app.state<AppListeners>()) return l;
  (void)app.manage(std::make_shared<AppListeners>());
  return app.state<AppListeners>();
}

std::string version_text(const Identity& id) {
  if (!id.version_text.empty()) return id.version_text;
  std::string v = std::to_string(id.version.major) + "." + std::to_string(id.version.minor) + "." +
                  std::to_string(id.version.patch);
  if (!id.version.pre_release.empty()) v += "-" + id.version.pre_release;
  if (!id.version.build.empty()) v += "+" + id.version.build;
  return v;
}

// Both listener commands name the event alike but carry the id under different keys, "handler" to
// register and "id" to remove, hence id_key. The id must fit in 32 bits and is widened to match
// the tuple.
Result<std::pair<std::string, uint64_t>> listener_args(const Invoke& call, std::string_view id_key) {
  auto event = args::text(call, "event");
  if (!event) return event.error();
  if (!events::valid_event_name(event.value())) return Error{events::kInvalidEventName};
  auto id = u32(call, id_key);
  if (!id) return id.error();
  return std::make_pair(event.value(), uint64_t{id.value()});
}

// Registering the same label, event and id again changes nothing and is still answered with null.
Result<Json> register_listener(const Invoke& call) {
  if (!call.window) return Error{kNotAWebviewWindow};
  auto a = listener_args(call, "handler");
  if (!a) return a.error();
  auto l = app_listeners(*call.app);
  std::lock_guard lock(l->mu);
  l->entries.emplace(call.window->label(), a.value().first, a.value().second);
  return Json(nullptr);
}

// The label is taken from the calling window, so a page can remove only entries of its own window.
// An unknown entry is an error here, whereas the event group's unlisten passes over it.
Result<Json> remove_listener(const Invoke& call) {
  if (!call.window) return Error{kNotAWebviewWindow};
  auto a = listener_args(call, "id");
  if (!a) return a.error();
  auto l = app_listeners(*call.app);
  std::lock_guard lock(l->mu);
  if (!l->entries.erase({call.window->label(), a.value().first, a.value().second})) {
    return Error{"listener " + std::to_string(a.value().second) + " for event " + a.value().first + " not found"};
  }
  return Json(nullptr);
}

}  // namespace

Group app_group() {
  Group g;
  g.name = "app";
  g.commands = {
      {"version",
       answering([](const Invoke& c) -> Result<Json> { return Json(version_text(c.app->context().identity)); })},
      {"name", answering([](const Invoke& c) -> Result<Json> { return Json(c.app->context().identity.name); })},
      {"framework_version", answering([](const Invoke&) -> Result<Json> { return Json(kFrameworkVersion); })},
      {"identifier",
       answering([](const Invoke& c) -> Result<Json> { return Json(c.app->context().identity.identifier); })},
      // The framework cannot tell how it was installed: not packaged as far as it knows.
      {"bundle_type", answering([](const Invoke&) -> Result<Json> { return Json(nullptr); })},
      {"register_listener", answering(register_listener)},
      {"remove_listener", answering(remove_listener)},
      {"supports_multiple_windows", answering([](const Invoke&) -> Result<Json> { return Json(true); })},
  };
  // These commands run on whichever thread the call arrives on.
  return g;
}

}  // namespace vx::groups
