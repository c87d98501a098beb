// The environment as the shell reads it: a function from a variable's name to
// its raw bytes, so that callers can be handed a table instead of the process's
// environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velto::shell {

// None when the variable is absent; an empty value is present.
using Env = std::function<std::optional<std::string>(const char* name)>;

// Reads the process's environment (getenv).
Env process_env();

// The value only when it is valid UTF-8; anything else counts as unset.
std::optional<std::string> read_env_text(const Env& env, const char* name);

}  // namespace velto::shell
