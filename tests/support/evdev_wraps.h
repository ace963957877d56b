// Link-time wrappers of the libevdev calls of the Wayland desktop's pointer, for the tests.
//
// A test target that calls stylara_wrap_evdev(<target>) (CMake, tests/support/evdev_wraps.cmake)
// is linked with -Wl,--wrap=libevdev_new ... : every call the pointer part makes is recorded in
// the call trace (tests/support/trace.h). The device description calls go on to the real
// library; making the uinput device does not (these machines have no /dev/uinput): it succeeds
// with a stand-in device, or fails with a scripted error. Events written to the stand-in are only
// recorded.
//
// Trace lines, one per call:
//     libevdev_new()
//     libevdev_set_name(Stylara pointer)
//     libevdev_set_id_bustype(0x06)
//     libevdev_enable_event_type(EV_ABS)
//     libevdev_enable_event_code(EV_ABS, ABS_X, 0..1279)      (minimum..maximum of the range)
//     libevdev_enable_event_code(EV_KEY, BTN_LEFT)
//     libevdev_uinput_create_from_device(managed) = 0         (or "= -13 (scripted)")
//     write(EV_ABS, ABS_X, 640)                               (libevdev_uinput_write_event)
//     libevdev_uinput_destroy()
//     libevdev_free()
#pragma once

#include <stdint.h>

// The next libevdev_uinput_create_from_device fails with this negative errno value (once).
void evdevWrapScriptCreateFailure(int32_t error);
// Stand-in devices that exist now (made and not yet destroyed).
int32_t evdevWrapLiveDevices();
