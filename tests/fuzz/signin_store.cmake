# The shared record's reader and the signed-out marker's parser.
vx_fuzz_target(fuzz_signin_record "${CMAKE_CURRENT_LIST_DIR}/signin_record_fuzz.cpp")
target_link_libraries(fuzz_signin_record PRIVATE velto_signin_local)
vx_fuzz_target(fuzz_signin_marker "${CMAKE_CURRENT_LIST_DIR}/signin_marker_fuzz.cpp")
target_link_libraries(fuzz_signin_marker PRIVATE velto_signin_local)
