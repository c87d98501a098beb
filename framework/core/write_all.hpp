// Writing a whole buffer to a file descriptor.
#pragma once

#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace vx {

// Writes every byte of `bytes`, again after EINTR and after a short write.
// Answers 0, or the errno of the write that failed (EIO for one that wrote
// nothing, which would otherwise loop for ever).
inline int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace vx
