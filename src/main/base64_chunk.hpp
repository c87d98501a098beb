// The lenient Base64 reader of the self-update's installer chunks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/core/result.hpp"

namespace velto::shell {

// Standard alphabet; tab, line feed, carriage return and blank are skipped;
// the first '=' ends the text; any other byte is "bad base64" (and `out` is
// left empty). Bits that never make up a whole byte are dropped. `out` may
// be reused from call to call; it ends holding this text's bytes only.
vx::Result<void> decode_base64_chunk(std::string_view text, std::vector<uint8_t>& out);

}  // namespace velto::shell
