// The framework's built-in command groups: a name and its commands. A page
// reaches them as "plugin:" + group + "|" + command.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx::groups {

using Command = std::function<void(Invoke&&)>;  // answers through the call's resolver

struct Group {
  std::string name;
  std::map<std::string, Command, std::less<>> commands;
  Command otherwise;  // for every command not in `commands`; none: "Command NAME not found"
};

class Registry {
 public:
  // False when a group of that name exists already.
  bool add(Group group);
  const Group* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<Group> groups_;  // in registration order
};

inline constexpr const char* kNotImplemented = "not implemented";

// The built-in groups in their registration order.
std::vector<Group> builtin_groups();
Group event_group();

// Runs a "plugin:GROUP|COMMAND" call that passed the access check.
void dispatch(const Registry& registry, Invoke&& call);

// Loop thread, before the first window: registers the built-in groups and
// routes "plugin:" calls to them.
Result<void> install_groups(const AppHandle& app);
const Registry& registry_of(const AppHandle& app);

}  // namespace vx::groups
