// The two maintenance switches, recognised anywhere on the command line.
#pragma once

#include <string>
#include <vector>

namespace velto::signin_shell {

enum class MaintenanceSwitch { None, State, SignOut };

// State wins when both are given.
MaintenanceSwitch find_maintenance_switch(const std::vector<std::string>& args);

// Returns when no switch is given; otherwise answers it and ends the process.
void run_maintenance_switch(const std::vector<std::string>& args);

}  // namespace velto::signin_shell
