# The built-in command groups beside the event group.
target_sources(vx_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_group.cpp)
