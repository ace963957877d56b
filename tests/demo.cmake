# The demo without hardware alone (configured with -DSTYLARA_TESTS=OFF -DSTYLARA_DEMO=ON, as
# scripts/demo.sh does): the USB emulator, Xvfb and tint2 around the program, and the demo
# program; none of the tests, so none of their packages.
include(${CMAKE_CURRENT_LIST_DIR}/support/session_support.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/support/usb_support.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/e2e/demo.cmake)
