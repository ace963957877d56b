# Cross build for Windows (x86_64) with Debian's MinGW-w64 toolchain (g++-mingw-w64-x86-64):
#     cmake -S . -B build-win-x86_64 --toolchain cmake/mingw-x86_64.cmake \
#           -DSTYLARA_LIBUSB1_DIR=$(scripts/windows-libusb.sh x86_64)
set(STYLARA_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
