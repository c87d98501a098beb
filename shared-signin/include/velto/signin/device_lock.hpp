// The family's cross-process mutex: whoever creates device.lock holds it.
// A lock file older than 20 s is a dead holder's and is taken over.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "framework/core/unique_fd.hpp"

namespace velto::signin {

class LockError;

// A held lock, released when the guard goes out of scope (device_lock_release
// does it at once, for a guard that must outlive its hold). The guard keeps its lock file open while it holds
// it, so that the file's inode is not handed to a successor's new lock.
class DeviceLock {
 public:
  // Adopts the file at `path` if it is the one with this device and inode.
  DeviceLock(std::filesystem::path path, uint64_t device, uint64_t inode);
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return static_cast<bool>(fd_); }

 private:
  friend void device_lock_release(DeviceLock& lock);
  friend std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path&,
                                                                 std::chrono::milliseconds, bool (*)());
  DeviceLock(std::filesystem::path path, vx::UniqueFd fd);
  std::filesystem::path path_;
  vx::UniqueFd fd_;  // the file held, open while held
};

class LockError {
 public:
  enum class Kind { Timeout, Io };
  static LockError timeout() { return {Kind::Timeout, {}}; }
  static LockError io(std::string text) { return {Kind::Io, std::move(text)}; }
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  LockError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

inline constexpr char kDeviceLockName[] = "device.lock";
inline constexpr std::chrono::seconds kDeviceLockLease{20};
inline constexpr std::chrono::milliseconds kDeviceLockPoll{40};

// Polls every kDeviceLockPoll until `wait` has passed; a wait of 0 still makes
// one attempt. `give_up`, when given, is asked before the first attempt and
// after every poll: once it answers true the wait ends as a time-out.
std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait, bool (*give_up)() = nullptr);

// True when a lock file modified at `mtime` is more than the lease old at
// `now`; a file dated in the future is never stale.
bool device_lock_is_stale(const timespec& mtime, const timespec& now);

// Removes the lock file if it is still the one this guard created; twice is
// harmless. Like a takeover, it removes the file only under an flock of it.
void device_lock_release(DeviceLock& lock);

}  // namespace velto::signin
