// Ending a process's sign-in work early, as on a termination signal. Once
// stopped, lock waits give up and requests in flight are abandoned, so the
// device lock is soon released; a reply that was abandoned stores nothing,
// so the record stays as it was.
#pragma once

#include <chrono>
#include <filesystem>
#include <variant>

#include "velto/signin/device_lock.hpp"

namespace velto::signin {

// Marks an operation that may take the device lock, for as long as it lives.
// Make it before the lock is tried, so that a stop either sees it or is seen.
class SigninWork {
 public:
  SigninWork();
  ~SigninWork();
  SigninWork(const SigninWork&) = delete;
  SigninWork& operator=(const SigninWork&) = delete;
};

// Stops this process's sign-in work for good, then waits at most `wait` for
// the operations in progress to end. True when none is left. Any thread.
bool stop_signin_work(std::chrono::milliseconds wait);

bool signin_work_stopped();

// For a process that has no thread to run stop_signin_work on (a maintenance
// switch): prepare once, then a signal handler may stop the work without
// waiting, async-signal-safely.
void prepare_signin_stop_from_signal();
void stop_signin_work_from_signal() noexcept;

// acquire_device_lock with the same wait and poll, given up as a time-out
// once the sign-in work is stopped (also before the first attempt).
std::variant<DeviceLock, LockError> acquire_device_lock_unless_stopped(const std::filesystem::path& dir,
                                                                       std::chrono::milliseconds wait);

}  // namespace velto::signin
