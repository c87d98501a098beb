// Page texts that go on to C interfaces (a child's argument list, GTK),
// which end a text at its first NUL: such a text is refused, never passed on
// cut short.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace velto::shell {

inline constexpr const char kNulInText[] = "a NUL character is not allowed in this text";

// A required text argument, with the framework's invalid-argument texts.
vx::Result<std::string> c_text(const vx::Invoke& call, std::string_view key);

// An optional text argument: absent when missing or null.
vx::Result<std::optional<std::string>> opt_c_text(const vx::Invoke& call, std::string_view key);

}  // namespace velto::shell
