# The framework's core: application, windows, IPC, events and built-in groups.
add_library(vx_framework STATIC
  core/z85.cpp
  app/app.cpp
  app/invoke_key.cpp
  app/loop_queue.cpp
  app/runtime.cpp
  app/termination.cpp
  window/window.cpp
  window/window_builder.cpp
  window/web_context.cpp
  window/drag_drop.cpp
  ipc/body_reader.cpp
  ipc/call_arguments.cpp
  ipc/page_scripts.cpp
  ipc/resolver.cpp
  ipc/router.cpp
  ipc/scheme_channel.cpp
  ipc/message_channel.cpp
  events/listeners.cpp
  events/emit.cpp
  groups/registry.cpp
  groups/event_group.cpp)
vx_embed(vx_framework page_api_js ${CMAKE_CURRENT_LIST_DIR}/ipc/page-api.js)
vx_embed(vx_framework page_namespaces_js ${CMAKE_CURRENT_LIST_DIR}/ipc/page-namespaces.js)
vx_embed(vx_framework ipc_relay_js ${CMAKE_CURRENT_LIST_DIR}/ipc/ipc-relay.js)
target_include_directories(vx_framework PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vx_framework PUBLIC
  PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GLIB nlohmann_json::nlohmann_json Threads::Threads)
target_link_libraries(vx_framework PRIVATE PkgConfig::SIMDJSON)
if(TARGET vx_url)
  target_link_libraries(vx_framework PUBLIC vx_url)
endif()
if(TARGET vx_acl)
  target_link_libraries(vx_framework PUBLIC vx_acl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/groups/groups.cmake)
