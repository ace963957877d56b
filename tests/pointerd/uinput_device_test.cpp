// The pointer service's device on a real kernel: made through /dev/uinput as the service makes
// it, then opened through its event node, it has exactly ABS_X, ABS_Y, BTN_LEFT, BTN_RIGHT and
// BTN_MIDDLE (besides EV_SYN), four values per pixel and no input property. Skips (77) where
// /dev/uinput cannot be opened for writing. Run in the VM test beds; prints the codes it found.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "pointerd/pointer_device.h"
#include "pointerd/service.h"

int main() {
    if (access("/dev/uinput", W_OK) != 0) {
        printf("SKIP: /dev/uinput cannot be opened for writing\n");
        return 77;
    }
    void* handle = kUinputDevices.make(800, 600);
    if (handle == nullptr) {
        printf("FAIL: no device made\n");
        return 1;
    }
    const char* node = pointerDeviceNode((const PointerDevice*)handle);
    int fd = -1;
    for (int i = 0; i < 100 && node != nullptr && fd < 0; ++i) {
        fd = open(node, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            usleep(20 * 1000); // udev may still be setting the node up
    }
    libevdev* reader = nullptr;
    if (fd < 0 || libevdev_new_from_fd(fd, &reader) != 0) {
        printf("FAIL: cannot read the device's node %s\n", node != nullptr ? node : "(none)");
        return 1;
    }
    std::string codes;
    for (unsigned int type = 1; type <= EV_MAX; ++type) {
        int max = libevdev_event_type_get_max(type);
        for (int code = 0; code <= max; ++code)
            if (libevdev_has_event_code(reader, type, (unsigned int)code)) {
                const char* name = libevdev_event_code_get_name(type, (unsigned int)code);
                codes += std::string(codes.empty() ? "" : " ") + (name != nullptr ? name : "?");
            }
    }
    bool properties = false;
    for (unsigned int property = 0; property <= INPUT_PROP_MAX; ++property)
        properties = properties || libevdev_has_property(reader, property);
    const input_absinfo* x = libevdev_get_abs_info(reader, ABS_X);
    const input_absinfo* y = libevdev_get_abs_info(reader, ABS_Y);
    bool ok = codes == "BTN_LEFT BTN_RIGHT BTN_MIDDLE ABS_X ABS_Y" && !properties &&
              strcmp(libevdev_get_name(reader), "Stylara pointer") == 0 && x != nullptr &&
              y != nullptr && x->maximum == 3199 && y->maximum == 2399;
    printf("%s: %s: \"%s\", codes: %s; ranges 0..%d, 0..%d; %s\n", ok ? "PASS" : "FAIL", node,
           libevdev_get_name(reader), codes.c_str(), x != nullptr ? x->maximum : -1,
           y != nullptr ? y->maximum : -1, properties ? "has input properties" : "no properties");
    libevdev_free(reader);
    close(fd);
    kUinputDevices.remove(handle);
    return ok ? 0 : 1;
}
