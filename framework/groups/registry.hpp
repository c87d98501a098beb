// The framework's built-in command groups: a name and its commands. A page
// reaches them as "plugin:" + group + "|" + command.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/invoke.hpp"

namespace vx::groups {

using Command = std::function<void(Invoke&&)>;  // answers through the call's resolver

struct Group {
  std::string name;
  std::map<std::string, Command> commands;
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
// The internal channel-data group, whose fetch command needs no grant.
inline constexpr const char* kChannelGroup = "__vx_channel__";
inline constexpr const char* kChannelFetchKey = "plugin:__vx_channel__|fetch";

// The built-in groups in their registration order.
std::vector<Group> builtin_groups();
Group event_group();

}  // namespace vx::groups
