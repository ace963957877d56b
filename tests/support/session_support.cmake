# Processes a test or the demo starts and ends (support/child_process.h), and Xvfb with tint2
# around them (support/xvfb_session.h). Included from tests/CMakeLists.txt and, for the demo
# alone, from tests/demo.cmake.
add_library(stylara_child_process STATIC ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
target_include_directories(stylara_child_process PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_library(stylara_xvfb_session STATIC ${CMAKE_CURRENT_LIST_DIR}/xvfb_session.cpp)
target_include_directories(stylara_xvfb_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(stylara_xvfb_session PUBLIC stylara_child_process PkgConfig::X11)
