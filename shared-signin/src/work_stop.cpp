/*
 * Lets a process stop its sign-in work and wait for it to end. Each SigninWork object counts as
 * active for its lifetime; a stop sets a flag and signals an eventfd, and stop_signin_work then
 * waits for the count to reach zero. Nothing here clears the flag, so a stop is final.
 * prepare_signin_stop_from_signal has to run before a signal can stop anything.
 */
#include "velto/signin/work_stop.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "work_stop_fd.hpp"

namespace velto::signin {
namespace {

struct StopState {
  std::atomic<bool> stopped{false};
  std::mutex mu;
  std::condition_variable idle;
  unsigned active = 0;  // guarded by mu
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// Never destroyed: a stop may come from another thread while the process exits.
StopState& state() {
  static StopState* s = new StopState();
  return *s;
}

void stop_without_waiting(StopState& s) noexcept {
  // The flag goes first, so whoever wakes on the descriptor already sees it set. No lock is taken,
  // as a signal handler may be the caller.
  s.stopped.store(true);
  if (s.fd >= 0) {
    const uint64_t one = 1;
    (void)!::write(s.fd, &one, sizeof one);
  }
}

// Set once prepared: a signal handler must not be the first to make the state.
std::atomic<StopState*> prepared{nullptr};

}  // namespace

SigninWork::SigninWork() {
  std::lock_guard lock(state().mu);
  ++state().active;
}

SigninWork::~SigninWork() {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  if (--s.active == 0) s.idle.notify_all();
}

void prepare_signin_stop_from_signal() { prepared.store(&state()); }

void stop_signin_work_from_signal() noexcept {
  if (StopState* s = prepared.load()) stop_without_waiting(*s);
}

// True when all work ended within `wait`; false leaves the stop in force.
bool stop_signin_work(std::chrono::milliseconds wait) {
  StopState& s = state();
  stop_without_waiting(s);
  std::unique_lock lock(s.mu);
  return s.idle.wait_for(lock, wait, [&] { return s.active == 0; });
}

bool signin_work_stopped() { return state().stopped.load(); }

int detail::signin_work_stop_fd() { return state().fd; }

std::variant<DeviceLock, LockError> acquire_device_lock_unless_stopped(const std::filesystem::path& dir,
                                                                       std::chrono::milliseconds wait) {
  return acquire_device_lock(dir, wait, signin_work_stopped);
}

}  // namespace velto::signin
