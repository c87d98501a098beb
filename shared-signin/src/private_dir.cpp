#include "private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#include <cerrno>
#include <cstring>

namespace velto::signin::detail {

std::variant<UniqueFd, std::string> open_private_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    struct stat link {};
    if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return std::string("the sign-in directory is a symbolic link");
    if (err == ENOTDIR) return std::string("the sign-in directory is not a directory");
    return std::generic_category().message(err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::generic_category().message(errno);
  if (!S_ISDIR(st.st_mode)) return std::string("the sign-in directory is not a directory");
  if (st.st_uid != ::geteuid()) return std::string("the sign-in directory belongs to another user");
  return fd;
}

}  // namespace velto::signin::detail
