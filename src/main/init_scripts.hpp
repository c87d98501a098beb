// The start-up scripts of the shell's windows: the lines that tell the desktop
// bridge its panel address (and, in the main window, the boot language),
// followed by the bridge itself.
#pragma once

#include <string>
#include <string_view>

namespace velto::shell {

std::string main_window_script(std::string_view start_address, std::string_view boot_language,
                               std::string_view bridge_script);

std::string panel_window_script(std::string_view panel_url, std::string_view bridge_script);

}  // namespace velto::shell
