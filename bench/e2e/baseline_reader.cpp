// The floor for the end-to-end benchmark: the same libusb 0.1 read loop as the program, placing
// the pointer with XTest and doing nothing else (no settings, no tray icon, no messages).
// Usage: baseline_reader VID PID (hexadecimal); reads 8-byte reports with X in bytes 2..3 and Y
// in bytes 4..5 from endpoint 0x81, scaled from 10000 x 6000 to the screen.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <usb.h>

namespace {
volatile sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

usb_dev_handle* openFirst(uint16_t vid, uint16_t pid) {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
            if (dev->descriptor.idVendor == vid && dev->descriptor.idProduct == pid) {
                usb_dev_handle* handle = usb_open(dev);
                if (handle != nullptr && usb_set_configuration(handle, 1) >= 0 &&
                    usb_claim_interface(handle, 0) >= 0)
                    return handle;
                if (handle != nullptr)
                    usb_close(handle);
            }
    return nullptr;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    signal(SIGTERM, onSignal);
    usb_dev_handle* handle =
        openFirst((uint16_t)strtoul(argv[1], nullptr, 16), (uint16_t)strtoul(argv[2], nullptr, 16));
    if (handle == nullptr)
        return 1;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    int64_t width = DisplayWidth(display, DefaultScreen(display));
    int64_t height = DisplayHeight(display, DefaultScreen(display));
    uint8_t report[64] = {0};
    while (gStop == 0) {
        int count = usb_interrupt_read(handle, 0x81, (char*)report, 8, 500);
        if (count < 8 || report[0] != 0x10)
            continue;
        int64_t x = (uint32_t)(report[2] | report[3] << 8);
        int64_t y = (uint32_t)(report[4] | report[5] << 8);
        XTestFakeMotionEvent(display, -1, (int)(width * x / 10000), (int)(height * y / 6000),
                             CurrentTime);
        XFlush(display);
    }
    usb_release_interface(handle, 0);
    usb_close(handle);
    XCloseDisplay(display);
    return 0;
}
