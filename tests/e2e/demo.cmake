# The demo for newcomers without a tablet (scripts/demo.sh builds and runs it): the real program
# against the emulated tablet under Xvfb and tint2. Included from e2e/CMakeLists.txt and, for the
# demo alone, from tests/demo.cmake.
if(NOT TARGET PkgConfig::XI)
  pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
endif()
add_executable(stylara-demo ${CMAKE_CURRENT_LIST_DIR}/demo_main.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/pointer_observer.cpp)
target_link_libraries(stylara-demo PRIVATE stylara_xvfb_session PkgConfig::XI PkgConfig::X11)
add_dependencies(stylara-demo stylara stylara-usb-emulator)
