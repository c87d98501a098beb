// Child processes of the shell: short ones it waits for, long ones (speech,
// installers, further instances) it starts and never waits for. No shell is
// involved: every argument reaches the program as it is.
#pragma once

#include <string>
#include <vector>

#include "framework/core/result.hpp"

namespace velto::shell {

struct SpawnOptions {
  bool search_path = true;      // look the program up on PATH
  bool discard_output = false;  // standard output and error to /dev/null
};

// Runs to completion; true when the program ran and ended with status 0.
bool run_process_status(const std::vector<std::string>& argv, SpawnOptions options);

// Starts without waiting; the child is reaped by the system, never by us.
// A failure carries the operating system's text ("No such file or directory").
vx::Result<void> spawn_process(const std::vector<std::string>& argv, SpawnOptions options);

}  // namespace velto::shell
