# Origin patterns: any text either compiles or is refused, and a compiled
# pattern judges any address without fault.
if(TARGET vx_acl)
  vx_fuzz_target(fuzz_origin_pattern "${CMAKE_CURRENT_LIST_DIR}/acl_origin_pattern_fuzz.cpp")
  target_link_libraries(fuzz_origin_pattern PRIVATE vx_acl)
endif()
