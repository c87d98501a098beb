// Which page listeners exist, per window label, event and handler id. Fed by
// the event group; a window's entries go when its page navigates or it closes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vx::events {

class ListenerRegistry {
 public:
  void add(const std::string& label, const std::string& event, uint64_t id);
  bool remove(const std::string& label, const std::string& event, uint64_t id);
  void drop_window(const std::string& label);
  // The labels of the windows with at least one listener for `event`.
  std::vector<std::string> listening(const std::string& event) const;
  bool has(const std::string& label, const std::string& event) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::map<std::string, std::set<uint64_t>>> by_window_;
};

// Event names are kept to a safe alphabet: letters, digits, '-', '/', ':', '_'.
bool valid_event_name(const std::string& name);
inline constexpr const char* kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace vx::events
