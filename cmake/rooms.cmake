# vx_room(<name> [SOURCES ...] HEADERS ... [DEPENDS <room> ...] [LIBS ...] [PRIVATE_LIBS ...])
#
# Declares the framework room framework/<name> as the target vx_<name>.
# Other targets reach only the room's HEADERS, as "framework/<name>/<header>";
# the room's own sources reach every file of the room. Each include root is a
# directory of links in the build tree, so that an include of a header that is
# not public, or of a room that is not a dependency, does not compile.
function(vx_room name)
  cmake_parse_arguments(ROOM "" "" "SOURCES;HEADERS;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/framework/${name}")
  set(root "${CMAKE_BINARY_DIR}/rooms/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(header ${ROOM_HEADERS})
    if(NOT EXISTS "${dir}/${header}")
      message(FATAL_ERROR "room ${name}: no header ${header}")
    endif()
    get_filename_component(parent "${root}/public/framework/${name}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${dir}/${header}" "${root}/public/framework/${name}/${header}" SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY "${root}/private/framework")
  file(CREATE_LINK "${dir}" "${root}/private/framework/${name}" SYMBOLIC)

  set(deps "")
  foreach(dep ${ROOM_DEPENDS})
    list(APPEND deps vx_${dep})
  endforeach()
  add_library(vx_${name} STATIC ${ROOM_SOURCES})
  target_include_directories(vx_${name} PUBLIC "${root}/public" PRIVATE "${root}/private")
  target_link_libraries(vx_${name} PUBLIC ${deps} ${ROOM_LIBS} PRIVATE ${ROOM_PRIVATE_LIBS})
  set_target_properties(vx_${name} PROPERTIES VX_ROOM_PRIVATE "${root}/private" LINKER_LANGUAGE CXX)
endfunction()

# vx_room_test(<target> ROOMS <room> ... SOURCES ... [LIBS ...]): a test program
# that sees the internals of the rooms it tests.
function(vx_room_test target)
  cmake_parse_arguments(TEST "" "" "ROOMS;SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${TEST_SOURCES})
  foreach(room ${TEST_ROOMS})
    get_target_property(private vx_${room} VX_ROOM_PRIVATE)
    target_include_directories(${target} PRIVATE "${private}")
    target_link_libraries(${target} PRIVATE vx_${room})
  endforeach()
  target_link_libraries(${target} PRIVATE ${TEST_LIBS})
endfunction()

# vx_source_root(<target> <PUBLIC|PRIVATE> <dir> ...): lets <target> include
# "<dir>/..." for each top-level <dir> of the tree, and nothing else of it
# (the framework is reached only through its rooms' public headers).
function(vx_source_root target scope)
  set(root "${CMAKE_BINARY_DIR}/roots/${target}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(dir ${ARGN})
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${root}/${dir}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
