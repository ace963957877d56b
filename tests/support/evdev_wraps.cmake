# Recording wrappers of the Wayland pointer's libevdev calls (see evdev_wraps.h).
#
#   include(${CMAKE_SOURCE_DIR}/tests/support/evdev_wraps.cmake)
#   stylara_wrap_evdev(my_test)
include_guard(GLOBAL)

add_library(stylara_evdev_wraps STATIC ${CMAKE_CURRENT_LIST_DIR}/evdev_wraps.cpp)
target_include_directories(stylara_evdev_wraps PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(stylara_evdev_wraps PUBLIC stylara_trace PkgConfig::LIBEVDEV)

function(stylara_wrap_evdev target)
  # Whole archive: the wrappers are only referenced through the renamed symbols.
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,stylara_evdev_wraps>"
                                          stylara_trace PkgConfig::LIBEVDEV)
  foreach(name libevdev_new libevdev_free libevdev_set_name libevdev_set_id_bustype
               libevdev_enable_event_type libevdev_enable_event_code
               libevdev_uinput_create_from_device libevdev_uinput_destroy
               libevdev_uinput_write_event)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${name}")
  endforeach()
endfunction()
