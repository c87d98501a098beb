# vx_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const std::string_view <symbol>;  (in namespace vx::embedded)
# The file is read at build time, so editing it rebuilds only what embeds it.
set(_VX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed-file.cmake")
function(vx_embed target symbol file)
  get_filename_component(_abs "${file}" ABSOLUTE)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${_abs} -DOUT=${_out} -DSYMBOL=${symbol} -P ${_VX_EMBED_SCRIPT}
    DEPENDS "${_abs}" "${_VX_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
