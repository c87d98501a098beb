// Runs a program with a given standard input and collects its standard
// output and error together.
#pragma once

#include <string>
#include <vector>

namespace velto::signin::testing {

struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
};

RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace velto::signin::testing
