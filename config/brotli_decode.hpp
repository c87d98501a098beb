// Brotli (RFC 7932) decompression of embedded files.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velto::config {

// The decompressed bytes, or none for a corrupt, truncated or oversized stream.
std::optional<std::vector<uint8_t>> brotli_decode(const std::vector<uint8_t>& compressed);

}  // namespace velto::config
