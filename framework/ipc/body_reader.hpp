// Reading a request body from the engine's stream in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _GInputStream GInputStream;

namespace vx::ipc {

// Reads `in` to its end into `out`, sized once from `length` (the announced
// Content-Length) when there is one; a wrong or missing length costs only
// regrowth. `slack` bytes stay allocated past the end for readers that read
// ahead. False when the stream fails.
bool read_body(GInputStream* in, std::optional<uint64_t> length, size_t slack, std::string& out);
bool read_body(GInputStream* in, std::optional<uint64_t> length, size_t slack, std::vector<uint8_t>& out);

}  // namespace vx::ipc
