// The per-process invoke key: 16 random bytes as 20 characters of Z85.
#pragma once

#include <string>

#include "framework/core/result.hpp"

namespace vx {

Result<std::string> make_invoke_key();

}  // namespace vx
