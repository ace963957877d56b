# The Windows program (MinGW-w64 cross build, see cmake/mingw-*.cmake): the same settings, pointer,
# usb and app code over the system's own Win32, and our libusb 0.1 layer as libusb0.dll; and
# stylara-probe, the settings finder, over the same layer. The
# Linux platform layer, packaging, benchmarks and fuzzers are not built; the tests of the Windows
# program run under Wine from the Linux build (tests/windows/), which builds this one.
set(STYLARA_LIBUSB1_DIR "" CACHE PATH "libusb-1.0 cross-built for this target (scripts/windows-libusb.sh)")
if(NOT EXISTS "${STYLARA_LIBUSB1_DIR}/bin/libusb-1.0.dll")
  message(FATAL_ERROR "STYLARA_LIBUSB1_DIR must name a libusb-1.0 built for Windows "
                      "(scripts/windows-libusb.sh ${CMAKE_SYSTEM_PROCESSOR})")
endif()
# The C and C++ runtimes of the toolchain go into the program: it needs only system DLLs and the
# two libusb DLLs.
add_link_options(-static)
include_directories(${CMAKE_SOURCE_DIR})

add_subdirectory(settings)
add_subdirectory(pointer)
add_subdirectory(usb)
add_subdirectory(app)
add_subdirectory(probe)
if(STYLARA_TESTS)
  add_subdirectory(tests/windows/programs)
endif()

# What a Windows user needs, in one folder: cmake --install gives stylara.exe, stylara-probe.exe,
# both DLLs, the README for Windows and the licence (as LICENSE.txt, which Windows opens with a
# double click).
install(TARGETS stylara stylara-probe RUNTIME DESTINATION .)
install(TARGETS stylara_usb_compat RUNTIME DESTINATION .)
install(FILES ${STYLARA_LIBUSB1_DIR}/bin/libusb-1.0.dll DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# The download: cpack -G ZIP gives stylara-VERSION-windows-ARCH.zip with one folder inside.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME stylara)
set(CPACK_PACKAGE_FILE_NAME stylara-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
