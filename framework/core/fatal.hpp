// A failure that start-up or setup cannot get past: its message on standard
// error, then an abort, with no clean-up.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vx {

[[noreturn]] inline void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vx
