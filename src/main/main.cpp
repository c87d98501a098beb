#include <string>
#include <vector>

#include "src/main/startup.hpp"

int main(int argc, char** argv) { velto::shell::run_shell(std::vector<std::string>(argv, argv + argc)); }
