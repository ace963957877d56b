# Recording wrappers of SetCursorPos and mouse_event for test binaries.
#
#   include(${CMAKE_SOURCE_DIR}/tests/support/input_wraps.cmake)
#   stylara_wrap_input(my_test)
#
# The wrappers record each call in the trace and forward it to the real calls of
# stylara_platform; the test installs the desktop itself (recordingInstall()). The archive goes
# in whole, so that the wrappers are there wherever the callers stand in the link line.
include_guard(GLOBAL)

add_library(stylara_input_wraps STATIC ${CMAKE_CURRENT_LIST_DIR}/wrap_input.cpp)
target_link_libraries(stylara_input_wraps PUBLIC stylara_trace stylara_platform)

function(stylara_wrap_input target)
  target_link_options(${target} PRIVATE "LINKER:--wrap=SetCursorPos,--wrap=mouse_event")
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,stylara_input_wraps>")
endfunction()
