/*
 * Keeps the page listeners of each window for one current document at a time, with one mutex over
 * all of it. add() moves a window on to a new document and forgets the old one's listeners, while
 * late calls naming a replaced document are turned away. has() and listening() only test whether
 * an event key exists, so remove() must erase a key whose id set runs empty.
 */
#include "framework/events/listeners.hpp"

#include <algorithm>

namespace vx::events {

namespace {
// Counted per window: the 33rd replacement pushes out the oldest token.
constexpr size_t kRememberedDocuments = 32;
}  // namespace

bool ListenerRegistry::add(const std::string& label, const std::string& doc, const std::string& event, uint64_t id) {
  std::lock_guard lock(mu_);
  auto [it, fresh] = by_window_.try_emplace(label);
  Window& w = it->second;
  if (fresh) {
    w.doc = doc;
  } else if (w.doc != doc) {
    if (std::find(w.left.begin(), w.left.end(), doc) != w.left.end()) return false;
    // Only late calls of recent documents arrive; the page names the tokens,
    // so what is remembered of them is bounded.
    w.left.push_back(w.doc);
    if (w.left.size() > kRememberedDocuments) w.left.pop_front();
    w.doc = doc;
    w.events.clear();
  }
  // The ids are a set, so registering the same id twice leaves one entry and still returns true.
  w.events[event].insert(id);
  return true;
}

bool ListenerRegistry::remove(const std::string& label, const std::string& doc, const std::string& event, uint64_t id) {
  std::lock_guard lock(mu_);
  auto w = by_window_.find(label);
  // A late call from a replaced document must not remove a new document's handler that happens to
  // have the same id.
  if (w == by_window_.end() || w->second.doc != doc) return false;
  auto e = w->second.events.find(event);
  if (e == w->second.events.end() || e->second.erase(id) == 0) return false;
  if (e->second.empty()) w->second.events.erase(e);
  return true;
}

void ListenerRegistry::drop_window(const std::string& label) {
  std::lock_guard lock(mu_);
  by_window_.erase(label);
}

std::vector<ListenerRegistry::Listening> ListenerRegistry::listening(const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<Listening> labels;
  for (const auto& [label, w] : by_window_) {
    if (w.events.count(event)) labels.push_back({label, w.doc});
  }
  return labels;
}

bool ListenerRegistry::has(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mu_);
  auto w = by_window_.find(label);
  return w != by_window_.end() && w->second.events.count(event) > 0;
}

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vx::events
