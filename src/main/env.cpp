#include "src/main/env.hpp"

#include <cstdlib>

#include <glib.h>

namespace velto::shell {

Env process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> read_env_text(const Env& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (!value) return std::nullopt;
  const std::string& text = *value;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  return value;
}

}  // namespace velto::shell
