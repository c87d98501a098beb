// The ids of the page calls taken lately.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace vx::ipc {

// The ids of the calls taken lately, so that a call retried on the fallback
// channel after its first delivery does not run twice.
class RecentCalls {
 public:
  // False when `id` was seen already.
  bool take(const std::string& id);

 private:
  static constexpr size_t kKept = 4096;
  std::deque<std::string> order_;
  std::unordered_set<std::string> ids_;
};

}  // namespace vx::ipc
