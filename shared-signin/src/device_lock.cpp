#include "velto/signin/device_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/core/unique_fd.hpp"
#include "framework/core/write_all.hpp"
#include "private_dir.hpp"

namespace velto::signin {
namespace {

using vx::UniqueFd;

void write_pid(int fd) {
  (void)vx::write_all(fd, std::to_string(::getpid()) + "\n");  // the lock is held all the same
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Our own judges and removers hold the flock only for a few system calls; a
// holder that keeps it (a stopped process, or a program that is not one of
// ours) must not stall a contender past its wait nor a release for good.
bool try_lock_exclusively(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool lock_exclusively_within(int fd, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!try_lock_exclusively(fd)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

constexpr std::chrono::milliseconds kReleaseFlockWait{500};

// Removes the lock file at `name` only if it is still the open file `fd`.
// Every remover of ours holds an flock of the file it removes, so of several
// that judged one file, only the first removes it; the others then find it
// unlinked. While `fd` is open the inode cannot be reused, so a path that
// names the same device and inode names this very file.
enum class Removal { Removed, AlreadyGone, Failed };
Removal remove_if_still_named(int dir_fd, const char* name, int fd) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0) return Removal::Failed;
  if (held.st_nlink == 0) return Removal::AlreadyGone;
  if (::fstatat(dir_fd, name, &named, 0) != 0 || !same_file(held, named)) return Removal::AlreadyGone;
  return ::unlinkat(dir_fd, name, 0) == 0 ? Removal::Removed : Removal::Failed;
}

// Opens the lock file that stands at `name` for judging; any mode will do
// for an flock.
UniqueFd open_existing(int dir_fd, const char* name) {
  for (int flags : {O_RDONLY, O_WRONLY}) {
    UniqueFd fd(::openat(dir_fd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd || errno != EACCES) return fd;
  }
  return UniqueFd();
}

enum class Takeover { Retry, Wait };

// The lock file stands: remove it if it is stale and still the file judged.
// Retry: try to create the lock again at once; Wait: it is fresh, of no
// determinable age (vanished meanwhile) or cannot be removed, so poll.
Takeover take_over_if_stale(int dir_fd) {
  const UniqueFd fd = open_existing(dir_fd, kDeviceLockName);
  // A judge of the same file holds its flock: it is being taken over, or it
  // is held up, and the poll will see.
  if (!fd || !try_lock_exclusively(fd.get())) return Takeover::Wait;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) return Takeover::Wait;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || !device_lock_is_stale(st.st_mtim, now)) return Takeover::Wait;
  // A failed removal falls through to the wait so that the caller's wait
  // still bounds the attempt.
  return remove_if_still_named(dir_fd, kDeviceLockName, fd.get()) == Removal::Failed ? Takeover::Wait : Takeover::Retry;
}

}  // namespace

bool device_lock_is_stale(const timespec& m, const timespec& now) {
  if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec > now.tv_nsec)) return false;
  // `m` is not later than `now`, so the unsigned difference of the seconds is
  // exact for any two times; the nanoseconds only decide a whole lease apart.
  const uint64_t seconds = static_cast<uint64_t>(now.tv_sec) - static_cast<uint64_t>(m.tv_sec);
  const auto lease = static_cast<uint64_t>(kDeviceLockLease.count());
  return seconds > lease || (seconds == lease && now.tv_nsec > m.tv_nsec);
}

DeviceLock::DeviceLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

DeviceLock::DeviceLock(std::filesystem::path path, uint64_t device, uint64_t inode) : path_(std::move(path)) {
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  // Any other file there, or none, leaves the guard holding nothing to release.
  if (fd && ::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device &&
      static_cast<uint64_t>(st.st_ino) == inode) {
    fd_ = std::move(fd);
  }
}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept = default;

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    device_lock_release(*this);
    path_ = std::move(o.path_);
    fd_ = std::move(o.fd_);
  }
  return *this;
}

DeviceLock::~DeviceLock() { device_lock_release(*this); }

void device_lock_release(DeviceLock& lock) {
  const UniqueFd fd = std::move(lock.fd_);
  // Without the flock the file stays: it goes stale and is taken over.
  if (!fd || !lock_exclusively_within(fd.get(), kReleaseFlockWait)) return;
  (void)remove_if_still_named(AT_FDCWD, lock.path_.c_str(), fd.get());
}

std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait, bool (*give_up)()) {
  const auto given_up = [give_up] { return give_up != nullptr && give_up(); };
  if (given_up()) return LockError::timeout();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return LockError::io(ec.message());

  auto opened = detail::open_private_dir(dir);
  if (auto* why = std::get_if<std::string>(&opened)) return LockError::io(*why);
  const UniqueFd dir_fd = std::move(std::get<UniqueFd>(opened));
  ::fchmod(dir_fd.get(), 0700);  // a failure here changes nothing about the lock

  const auto path = dir / kDeviceLockName;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    UniqueFd fd(::openat(dir_fd.get(), kDeviceLockName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      write_pid(fd.get());
      return DeviceLock(path, std::move(fd));
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) return LockError::io(std::generic_category().message(err));
    if (take_over_if_stale(dir_fd.get()) == Takeover::Retry) continue;
    if (std::chrono::steady_clock::now() - start >= wait) return LockError::timeout();
    std::this_thread::sleep_for(kDeviceLockPoll);
    if (given_up()) return LockError::timeout();
  }
}

}  // namespace velto::signin
