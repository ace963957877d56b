# Test support for the USB device link: the link-time wrappers of the libusb 0.1 functions, the
# umockdev device emulation and the emulator launcher. Included from tests/usb/CMakeLists.txt;
# the function and targets are visible to every test directory added after it.

pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
find_library(STYLARA_UMOCKDEV_PRELOAD NAMES libumockdev-preload.so.0 umockdev-preload REQUIRED)

set(STYLARA_USB_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(stylara_usb_wraps STATIC ${STYLARA_USB_SUPPORT_DIR}/usb_wraps.cpp)
target_include_directories(stylara_usb_wraps PUBLIC ${STYLARA_USB_SUPPORT_DIR})
target_link_libraries(stylara_usb_wraps PUBLIC stylara_trace PkgConfig::LIBUSB)

add_library(stylara_usb_emulation STATIC
    ${STYLARA_USB_SUPPORT_DIR}/usb_emulation.cpp
    ${STYLARA_USB_SUPPORT_DIR}/usb_emulation_script.cpp)
target_include_directories(stylara_usb_emulation PUBLIC ${STYLARA_USB_SUPPORT_DIR})
target_link_libraries(stylara_usb_emulation PUBLIC PkgConfig::UMOCKDEV)

# Preloaded ahead of umockdev's library into the emulated command: keeps each thread's signal
# mask its own across umockdev's calls (see the file). Without the sanitizers whatever the build,
# so that it loads into any command the emulator runs.
add_library(stylara-signal-mask-guard MODULE ${STYLARA_USB_SUPPORT_DIR}/signal_mask_guard.cpp)
set_target_properties(stylara-signal-mask-guard PROPERTIES
    OUTPUT_NAME stylara-signal-mask-guard COMPILE_OPTIONS "-Wall;-Wextra;-Werror" LINK_OPTIONS "")
target_link_libraries(stylara-signal-mask-guard PRIVATE ${CMAKE_DL_LIBS})

# stylara-usb-emulator SCRIPT -- COMMAND [ARGS...]: runs COMMAND against emulated devices.
add_executable(stylara-usb-emulator ${STYLARA_USB_SUPPORT_DIR}/usb_emulator_main.cpp)
target_link_libraries(stylara-usb-emulator PRIVATE stylara_usb_emulation)
target_compile_definitions(stylara-usb-emulator PRIVATE
    STYLARA_UMOCKDEV_PRELOAD="${STYLARA_UMOCKDEV_PRELOAD}"
    STYLARA_MASK_GUARD_PRELOAD="$<TARGET_FILE:stylara-signal-mask-guard>")
add_dependencies(stylara-usb-emulator stylara-signal-mask-guard)

# The same wrappers over our own libusb 0.1 layer on libusb-1.0 (usb/compat) instead of Debian's
# libusb 0.1; STYLARA_USB_LAYERED tells the tests which library answers.
add_library(stylara_usb_wraps_layered STATIC ${STYLARA_USB_SUPPORT_DIR}/usb_wraps.cpp)
target_include_directories(stylara_usb_wraps_layered BEFORE PUBLIC
    ${PROJECT_SOURCE_DIR}/usb/compat ${STYLARA_USB_SUPPORT_DIR})
target_link_libraries(stylara_usb_wraps_layered PUBLIC stylara_trace stylara_usb_compat)
target_compile_definitions(stylara_usb_wraps_layered PUBLIC STYLARA_USB_LAYERED)

# Routes the target's calls of the twelve libusb functions through the recording wrappers, to
# Debian's libusb 0.1, or with LAYERED to our layer over libusb-1.0.
function(stylara_wrap_usb target)
    # Whole archive: the wrappers are only referenced through the renamed symbols, which the
    # linker resolves after it has passed the archive.
    if("${ARGV1}" STREQUAL "LAYERED")
        target_link_libraries(${target} PRIVATE
            "$<LINK_LIBRARY:WHOLE_ARCHIVE,stylara_usb_wraps_layered>" stylara_trace
            stylara_usb_compat)
    else()
        target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,stylara_usb_wraps>"
                                                stylara_trace PkgConfig::LIBUSB)
    endif()
    foreach(name usb_init usb_find_busses usb_find_devices usb_get_busses usb_open
                 usb_set_configuration usb_claim_interface usb_resetep usb_clear_halt
                 usb_interrupt_read usb_release_interface usb_close)
        target_link_options(${target} PRIVATE "LINKER:--wrap=${name}")
    endforeach()
endfunction()

# The environment of a test that emulates devices in-process: umockdev's preload library (the
# emulation works only there). One item, so that it survives gtest_discover_tests, which splits
# list values of its PROPERTIES. ASan's objection to a library loaded before its runtime is
# answered inside the emulation library (__asan_default_options).
#     gtest_discover_tests(t PROPERTIES ENVIRONMENT "${STYLARA_USB_EMULATION_ENVIRONMENT}")
set(STYLARA_USB_EMULATION_ENVIRONMENT "LD_PRELOAD=${STYLARA_UMOCKDEV_PRELOAD}"
    CACHE INTERNAL "Environment of tests that emulate USB devices in-process")

# The same for a target whose tests are discovered or added with add_test(NAME ... COMMAND
# <target>): they run through env with that environment.
function(stylara_emulate_usb target)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
        env "${STYLARA_USB_EMULATION_ENVIRONMENT}")
endfunction()
