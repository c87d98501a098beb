#include "framework/groups/registry.hpp"

#include "framework/groups/builtin.hpp"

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
  for (Group (*make)() : {path_group, event_group, window_group, webview_group, app_group, resources_group,
                          image_group, menu_group}) {
    out.push_back(make());
  }
  out.push_back(pending_group(kChannelGroup));
  return out;
}

}  // namespace vx::groups
