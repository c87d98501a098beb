# Origin patterns: any text either compiles or is refused, and a compiled
# pattern judges any address without fault.
vx_fuzz_target(fuzz_origin_pattern "${CMAKE_CURRENT_LIST_DIR}/acl_origin_pattern_fuzz.cpp")
get_target_property(_acl_private vx_acl VX_ROOM_PRIVATE)
target_include_directories(fuzz_origin_pattern PRIVATE "${_acl_private}")
target_link_libraries(fuzz_origin_pattern PRIVATE vx_acl)
