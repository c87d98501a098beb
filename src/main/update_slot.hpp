// The one installer download in progress, shared by the update commands as
// the application's managed state.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>

namespace velto::shell {

struct UpdateDownload {
  std::optional<std::filesystem::path> path;  // absent: no download in progress
  uint64_t total = 0;
  uint64_t received = 0;
};

// A mutex that remembers an holder that left by an exception, so later users
// answer "state poisoned" instead of trusting half-updated state.
class UpdateSlot {
 public:
  class Guard {
   public:
    explicit Guard(UpdateSlot& s) : slot_(s), lock_(s.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) slot_.poisoned_ = true;
    }
    UpdateDownload& operator*() { return slot_.state_; }
    UpdateDownload* operator->() { return &slot_.state_; }

   private:
    UpdateSlot& slot_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  // None when an earlier holder ended abnormally.
  std::optional<Guard> lock() {
    std::optional<Guard> g(std::in_place, *this);
    if (poisoned_) return std::nullopt;
    return g;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  UpdateDownload state_;
};

}  // namespace velto::shell
