# Cross build for Windows (i686) with Debian's MinGW-w64 toolchain (g++-mingw-w64-i686):
#     cmake -S . -B build-win-i686 --toolchain cmake/mingw-i686.cmake \
#           -DSTYLARA_LIBUSB1_DIR=$(scripts/windows-libusb.sh i686)
set(STYLARA_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
