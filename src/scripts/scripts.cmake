# The desktop bridge page script, in the order the shell joins it: the speech
# answerer, then the scope guard. The service's domain is written into the
# text, and these generated files are the very ones the shell embeds.
set(VELTO_BRIDGE_SCRIPT_FILES "")
foreach(_bridge_part speech-answerer scope-guard)
  set(_bridge_out "${CMAKE_BINARY_DIR}/generated/scripts/${_bridge_part}.js")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${_bridge_part}.js" "${_bridge_out}" @ONLY)
  list(APPEND VELTO_BRIDGE_SCRIPT_FILES "${_bridge_out}")
endforeach()
unset(_bridge_part)
unset(_bridge_out)
