// Reading a call's JSON arguments as the page sent them, and writing its answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/ipc/invoke.hpp"

namespace vx::ipc {

// A page can send half of a surrogate pair (a text cut by UTF-16 units, as
// page scripts count); JSON readers refuse that, so each half on its own
// becomes U+FFFD instead of losing the whole call.
std::string replace_lone_surrogates(std::string_view json);

inline constexpr size_t kMaxArgumentDepth = 256;

// Whether arrays and objects nest deeper than kMaxArgumentDepth.
bool nests_too_deep(std::string_view json);

// Bytes that the fast reader may read past the end of a text's storage.
inline constexpr size_t kArgumentPadding = 64;

// The parsed arguments, or a discarded value when the text is not JSON or
// nests too deep. The padded form reads `json` in place and needs
// kArgumentPadding readable bytes after its end; the other copies it once.
Json parse_call_arguments(std::string_view json);
Json parse_padded_call_arguments(std::string_view json);

// The answer's JSON text, as nlohmann writes it (invalid UTF-8 replaced).
std::string answer_text(const Json& value);

}  // namespace vx::ipc
