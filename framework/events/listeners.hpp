// Which page listeners exist, per window label, event and handler id. Fed by
// the event group.
//
// Each document's page API names itself with a random token. The engine may
// report a navigation's commit after the new document's first calls, so a
// window's entries are replaced when a new document first registers, rather
// than dropped at the commit; calls from a document already replaced are
// ignored.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vx::events {

class ListenerRegistry {
 public:
  // False when `doc` is a document that the window has left.
  bool add(const std::string& label, const std::string& doc, const std::string& event, uint64_t id);
  bool remove(const std::string& label, const std::string& doc, const std::string& event, uint64_t id);
  void drop_window(const std::string& label);
  struct Listening {
    std::string label;
    std::string doc;  // the document that registered; only it may be handed the event
    bool operator==(const Listening&) const = default;
  };
  // The windows with at least one listener for `event`, with their documents.
  std::vector<Listening> listening(const std::string& event) const;
  bool has(const std::string& label, const std::string& event) const;

 private:
  struct Window {
    std::string doc;
    std::deque<std::string> left;  // the latest documents replaced in this window
    std::map<std::string, std::set<uint64_t>> events;
  };
  mutable std::mutex mu_;
  std::map<std::string, Window> by_window_;
};

// Event names are kept to a safe alphabet: letters, digits, '-', '/', ':', '_'.
bool valid_event_name(const std::string& name);
inline constexpr const char* kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace vx::events
