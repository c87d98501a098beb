#include "velto/signin/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "private_dir.hpp"
#include "framework/core/unique_fd.hpp"

namespace velto::signin {
namespace {

using vx::UniqueFd;

// A vanished file or one without a time is not stale either.
bool lock_file_is_stale(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, kDeviceLockName, &st, 0) != 0) return false;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return device_lock_is_stale(st.st_mtim, now);
}

void write_pid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the lock is held all the same
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool device_lock_is_stale(const timespec& m, const timespec& now) {
  if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec > now.tv_nsec)) return false;
  const __int128 age_ns = (static_cast<__int128>(now.tv_sec) - m.tv_sec) * 1'000'000'000 +
                          (static_cast<__int128>(now.tv_nsec) - m.tv_nsec);
  return age_ns > static_cast<__int128>(std::chrono::nanoseconds(kDeviceLockLease).count());
}

DeviceLock::DeviceLock(std::filesystem::path path, uint64_t device, uint64_t inode)
    : path_(std::move(path)), held_(true), device_(device), inode_(inode) {}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path_(std::move(o.path_)), held_(std::exchange(o.held_, false)), device_(o.device_), inode_(o.inode_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    device_lock_release(*this);
    path_ = std::move(o.path_);
    held_ = std::exchange(o.held_, false);
    device_ = o.device_;
    inode_ = o.inode_;
  }
  return *this;
}

DeviceLock::~DeviceLock() { device_lock_release(*this); }

void device_lock_release(DeviceLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  struct stat st {};
  if (::lstat(lock.path_.c_str(), &st) != 0) return;
  if (static_cast<uint64_t>(st.st_dev) != lock.device_ || static_cast<uint64_t>(st.st_ino) != lock.inode_) return;
  ::unlink(lock.path_.c_str());
}

std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait) {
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
      struct stat st {};
      ::fstat(fd.get(), &st);
      return DeviceLock(path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) return LockError::io(std::generic_category().message(err));

    if (lock_file_is_stale(dir_fd.get())) {
      // Retried at once; a lock that cannot be removed falls through to the
      // wait below so that the caller's wait still bounds the attempt.
      if (::unlinkat(dir_fd.get(), kDeviceLockName, 0) == 0 || errno == ENOENT) continue;
    }
    if (std::chrono::steady_clock::now() - start >= wait) return LockError::timeout();
    std::this_thread::sleep_for(kDeviceLockPoll);
  }
}

}  // namespace velto::signin
