#include "src/main/init_scripts.hpp"

#include "src/main/script_literal.hpp"

namespace velto::shell {

std::string main_window_script(std::string_view start_address, std::string_view boot_language,
                               std::string_view bridge_script) {
  std::string script = "window.__VX_PANEL_URL=";
  script += quote_script_literal(start_address);
  script += ";\nwindow.__VX_BOOT_LANG=";
  script += quote_script_literal(boot_language);
  script += ";\n";
  script += bridge_script;
  return script;
}

std::string panel_window_script(std::string_view panel_url, std::string_view bridge_script) {
  std::string script = "window.__VX_PANEL_URL=";
  script += quote_script_literal(panel_url);
  script += ";\n";
  script += bridge_script;
  return script;
}

}  // namespace velto::shell
