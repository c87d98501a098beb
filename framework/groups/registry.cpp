#include "framework/groups/registry.hpp"

#include "framework/groups/builtin.hpp"
#include "framework/ipc/bridge.hpp"

namespace vx::groups {

bool Registry::add(Group group) {
  if (find(group.name)) return false;
  groups_.push_back(std::move(group));
  return true;
}

const Group* Registry::find(std::string_view name) const {
  for (const auto& g : groups_) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& g : groups_) out.push_back(g.name);
  return out;
}

namespace {

// A group whose commands come with a later version of the framework.
Group pending_group(std::string name) {
  Group g;
  g.name = std::move(name);
  g.otherwise = [](Invoke&& call) { call.resolver.resolve(CommandResult::error(kNotImplemented)); };
  return g;
}

}  // namespace

std::vector<Group> builtin_groups() {
  std::vector<Group> out;
  for (Group (*make)() :
       {path_group, event_group, window_group, webview_group, app_group, resources_group, image_group, menu_group}) {
    out.push_back(make());
  }
  out.push_back(pending_group(ipc::kChannelGroup));
  return out;
}

void dispatch(const Registry& registry, Invoke&& call) {
  // Views into the call's name, done with before the call is handed on.
  const std::string_view rest = std::string_view(call.command).substr(7);
  const size_t bar = rest.find('|');
  const std::string_view group_name = rest.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  const Group* group = registry.find(group_name);
  if (!group) return call.resolver.resolve(CommandResult::error("plugin " + std::string(group_name) + " not found"));
  auto it = group->commands.find(command);
  if (it != group->commands.end()) return it->second(std::move(call));
  if (group->otherwise) return group->otherwise(std::move(call));
  call.resolver.resolve(CommandResult::error("Command " + call.command + " not found"));
}

const Registry& registry_of(const AppHandle& app) { return app.part<Registry>(); }

Result<void> install_groups(const AppHandle& app) {
  auto& registry = app.part<Registry>();
  for (auto& group : builtin_groups()) {
    std::string name = group.name;
    if (!registry.add(std::move(group))) {
      return Error{"failed to register the built-in group " + name + ": the name is taken"};
    }
  }
  ipc::route_groups(app, [&registry](Invoke&& call) { dispatch(registry, std::move(call)); });
  return {};
}

}  // namespace vx::groups
