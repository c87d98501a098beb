#include "src/main/download_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/core/write_all.hpp"

namespace velto::shell {
namespace {

vx::Error os_error(int err) { return vx::Error{std::strerror(err)}; }

vx::Result<UniqueFd> open_nofollow(const std::filesystem::path& file, int flags) {
  int fd;
  do {
    fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  return UniqueFd(fd);
}

}  // namespace

std::filesystem::path update_download_dir(const Env& env) {
  std::optional<std::string> tmp = env("TMPDIR");
  return std::filesystem::path(tmp ? *tmp : std::string("/tmp")) / "velto-update";
}

vx::Result<void> ensure_private_download_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return os_error(errno);
    const std::filesystem::path parent = dir.parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec) return vx::Error{ec.message()};
    }
    // EEXIST: someone made it meanwhile; the checks below judge it.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
    if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return vx::Error{"download directory is not private: " + dir.string()};
  }
  return {};
}

vx::Result<UniqueFd> open_installer_for_write(const std::filesystem::path& file) {
  return open_nofollow(file, O_WRONLY | O_CREAT | O_TRUNC);
}

vx::Result<UniqueFd> open_installer_for_append(const std::filesystem::path& file) {
  return open_nofollow(file, O_WRONLY | O_APPEND);
}

vx::Result<void> create_empty_installer(const std::filesystem::path& file) {
  auto fd = open_installer_for_write(file);
  if (!fd) return fd.error();
  return {};
}

vx::Result<void> append_to_installer(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  auto fd = open_installer_for_append(file);
  if (!fd) return fd.error();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const int error = vx::write_all(fd.value().get(), text)) return os_error(error);
  // A failing close can be the first report of a failed write (NFS, full disk).
  if (::close(fd.value().release()) != 0) return os_error(errno);
  return {};
}

}  // namespace velto::shell
