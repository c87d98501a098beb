// The process's entry step: maintenance switches, rendering switches, start
// address, title, the compiled-in context, then the framework's loop.
#pragma once

#include <string>
#include <vector>

namespace velto::shell {

// What start-up hands the setup step.
struct SetupInputs {
  std::string title;
  std::string start_address;
};

[[noreturn]] void run_shell(const std::vector<std::string>& args);

}  // namespace velto::shell
