# vx_room(<name> [SOURCES ...] [HEADERS ...] [FRAMEWORK_HEADERS ...]
#         [DEPENDS <room> ...] [LIBS ...] [PRIVATE_LIBS ...])
#
# Declares the framework room framework/<name> as the target vx_<name>.
# HEADERS are what an application may use; FRAMEWORK_HEADERS are what the
# rooms above may use besides (the target vx_<name>_framework); every other
# file is the room's own. Each include root is a directory of links in the
# build tree, so that an include of a header out of reach does not compile.
function(vx_room name)
  cmake_parse_arguments(ROOM "" "" "SOURCES;HEADERS;FRAMEWORK_HEADERS;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/framework/${name}")
  set(root "${CMAKE_BINARY_DIR}/rooms/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(kind public framework)
    file(MAKE_DIRECTORY "${root}/${kind}/framework/${name}")
  endforeach()
  foreach(header ${ROOM_HEADERS} ${ROOM_FRAMEWORK_HEADERS})
    if(NOT EXISTS "${dir}/${header}")
      message(FATAL_ERROR "room ${name}: no header ${header}")
    endif()
    set(kind public)
    if(header IN_LIST ROOM_FRAMEWORK_HEADERS)
      set(kind framework)
    endif()
    file(CREATE_LINK "${dir}/${header}" "${root}/${kind}/framework/${name}/${header}" SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY "${root}/private/framework")
  file(CREATE_LINK "${dir}" "${root}/private/framework/${name}" SYMBOLIC)

  set(deps "")
  set(framework_deps "")
  foreach(dep ${ROOM_DEPENDS})
    list(APPEND deps vx_${dep})
    list(APPEND framework_deps vx_${dep}_framework)
  endforeach()
  add_library(vx_${name} STATIC ${ROOM_SOURCES})
  target_include_directories(vx_${name} PUBLIC "${root}/public" PRIVATE "${root}/private")
  target_link_libraries(vx_${name} PUBLIC ${deps} ${ROOM_LIBS} PRIVATE ${framework_deps} ${ROOM_PRIVATE_LIBS})
  set_target_properties(vx_${name} PROPERTIES VX_ROOM_PRIVATE "${root}/private" LINKER_LANGUAGE CXX)

  set_property(GLOBAL APPEND PROPERTY VX_ROOMS ${name})
  add_library(vx_${name}_framework INTERFACE)
  target_include_directories(vx_${name}_framework INTERFACE "${root}/framework")
  target_link_libraries(vx_${name}_framework INTERFACE vx_${name} ${framework_deps})
endfunction()

# vx_room_compiles_as(<target> <room>): <target> is compiled with the view
# that the room's own sources have.
function(vx_room_compiles_as target room)
  get_target_property(private vx_${room} VX_ROOM_PRIVATE)
  target_include_directories(${target} PRIVATE "${private}")
  target_link_libraries(${target} PRIVATE vx_${room}_framework)
endfunction()

# vx_tests(<target> ROOM <room> [<gtest_discover_tests option> ...]): CTest
# runs each GoogleTest case of <target> as "<room>.<Suite>.<Case>", where
# <room> is the folder under tests/unit that holds the test.
function(vx_tests target)
  cmake_parse_arguments(TESTS "" "ROOM" "" ${ARGN})
  if(NOT TESTS_ROOM)
    message(FATAL_ERROR "vx_tests(${target}): no ROOM")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${TESTS_ROOM}." DISCOVERY_TIMEOUT 30 ${TESTS_UNPARSED_ARGUMENTS})
endfunction()

# vx_room_test(<target> ROOM <room> ROOMS <room> ... SOURCES ... [LIBS ...]
#              [NOT_DISCOVERED]): a test program that sees the internals of
# the rooms it tests; its cases are named by vx_tests() unless NOT_DISCOVERED
# (a program that must run whole, under a wrapper).
function(vx_room_test target)
  cmake_parse_arguments(TEST "NOT_DISCOVERED" "ROOM" "ROOMS;SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${TEST_SOURCES})
  foreach(room ${TEST_ROOMS})
    vx_room_compiles_as(${target} ${room})
  endforeach()
  target_link_libraries(${target} PRIVATE ${TEST_LIBS})
  if(NOT TEST_NOT_DISCOVERED)
    vx_tests(${target} ROOM ${TEST_ROOM})
  endif()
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
