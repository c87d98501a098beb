# Origin patterns: any text either compiles or is refused, and a compiled
# pattern judges any address without fault.
vx_fuzz_target(fuzz_origin_pattern "${CMAKE_CURRENT_LIST_DIR}/acl_origin_pattern_fuzz.cpp")
vx_room_compiles_as(fuzz_origin_pattern acl)
