// The one installer download in progress, shared by the update commands as
// the application's managed state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace velto::shell {

struct UpdateDownload {
  std::optional<std::filesystem::path> path;  // absent: no download in progress
  uint64_t total = 0;
  uint64_t received = 0;
};

// A mutex that remembers a holder that left by an exception, so later users
// answer "state poisoned" instead of trusting half-updated state.
class UpdateSlot {
 public:
  // Runs `fn` on the download under the lock; false when the slot is poisoned.
  template <class F>
  bool with_lock(F&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poisoned_) return false;
    try {
      fn(state_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  UpdateDownload state_;
};

}  // namespace velto::shell
