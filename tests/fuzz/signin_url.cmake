# The hand-off address's next-path reduction and strict encoding.
vx_fuzz_target(fuzz_signin_url "${CMAKE_CURRENT_LIST_DIR}/signin_url.cpp")
target_link_libraries(fuzz_signin_url PRIVATE velto_signin vx_url)
