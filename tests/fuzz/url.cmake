vx_fuzz_target(url_fuzz ${CMAKE_CURRENT_LIST_DIR}/url_fuzz.cpp)
target_link_libraries(url_fuzz PRIVATE vx_url)
