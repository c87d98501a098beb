/*
 * Remembers the last 4096 ids, in a set for lookup and a queue for age.
 */
#include "framework/ipc/recent_calls.hpp"

namespace vx::ipc {

bool RecentCalls::take(const std::string& id) {
  if (!ids_.insert(id).second) return false;
  order_.push_back(id);
  if (order_.size() > kKept) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace vx::ipc
