// Z85 (ZeroMQ RFC 32): the printable form of the invoke key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::z85 {

// `bytes` must be a multiple of 4 long; otherwise nothing is encoded.
std::optional<std::string> encode(std::span<const uint8_t> bytes);
// `text` must be a multiple of 5 long and use only the alphabet.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace vx::z85
