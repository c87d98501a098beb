# The shell's window-free logic: pure functions that the command files call.
# The start address needs the URL parser and the text readers of call
# arguments the page bridge's call; the rest stands on its own, so it is a
# library of its own that its tests can link without either.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc)
set(_logic "${PROJECT_SOURCE_DIR}/src/main")
add_library(velto_shell_logic_base STATIC
  ${_logic}/env.cpp
  ${_logic}/title.cpp
  ${_logic}/boot_language.cpp
  ${_logic}/script_literal.cpp
  ${_logic}/init_scripts.cpp
  ${_logic}/window_bounds.cpp
  ${_logic}/speech_command.cpp
  ${_logic}/installer_name.cpp
  ${_logic}/base64_chunk.cpp
  ${_logic}/update_progress.cpp
  ${_logic}/download_dir.cpp)
vx_source_root(velto_shell_logic_base PUBLIC src)
target_link_libraries(velto_shell_logic_base
  PUBLIC vx_core velto_build_settings nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::GLIB PkgConfig::ICU)

add_library(velto_shell_logic STATIC ${_logic}/start_address.cpp)
target_link_libraries(velto_shell_logic PUBLIC velto_shell_logic_base PRIVATE PkgConfig::GLIB)
target_link_libraries(velto_shell_logic PUBLIC vx_url)

add_library(velto_shell_call_args STATIC ${_logic}/c_text_args.cpp)
target_link_libraries(velto_shell_call_args PUBLIC velto_shell_logic_base vx_ipc)
