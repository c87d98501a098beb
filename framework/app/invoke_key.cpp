#include "framework/app/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "framework/core/z85.hpp"

namespace vx {

Result<std::string> make_invoke_key() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    got += static_cast<size_t>(n);
  }
  auto key = z85::encode(bytes);
  if (!key) return Error{"cannot encode the key"};
  return std::move(*key);
}

}  // namespace vx
