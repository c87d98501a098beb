/*
 * Picks the sign-in directory: VELTO_SIGNIN_DIR as given, or else a name made from a hash of HOME
 * under the runtime or temporary directory, so different homes normally get different directories.
 */
#include "velto/signin/signin_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "utf8_text.hpp"

namespace velto::signin {

uint32_t signin_home_hash(std::string_view bytes) {
  uint32_t h = 0x84222325u;
  for (unsigned char b : bytes) h = (h ^ b) * 0x1b3u;
  return h;
}

std::filesystem::path signin_dir() {
  const char* explicit_dir = std::getenv("VELTO_SIGNIN_DIR");
  if (explicit_dir && *explicit_dir) return std::filesystem::path(explicit_dir);

  std::filesystem::path base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    base = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp ? tmp : "/tmp";
  }

  const char* home = std::getenv("HOME");
  std::string_view home_bytes = home ? std::string_view(home) : std::string_view();
  // A HOME that is not UTF-8 hashes like an unset one.
  if (!detail::is_valid_utf8(home_bytes)) home_bytes = {};

  // 13 characters, 8 hex digits and the NUL need 22 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "velto-signin-%08x", signin_home_hash(home_bytes));
  return base / name;
}

}  // namespace velto::signin
