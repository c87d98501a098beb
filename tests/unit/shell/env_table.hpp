// An environment given as a table, for tests that must not touch the process's.
#pragma once

#include <map>
#include <string>

#include "src/main/env.hpp"

namespace velto::shell::testing {

inline Env table_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace velto::shell::testing
