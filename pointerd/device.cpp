// The service's devices: one "Stylara pointer" per connection, in a fixed table of slots.
#include <stdio.h>
#include <string.h>
#include <systemd/sd-daemon.h>

#include "pointerd/pointer_device.h"
#include "pointerd/service.h"

namespace {

// Adapts the PointerDevice functions to the service's device callbacks. The handle passed around
// as void* is the address of a slot in gDevices, and a slot whose device is nullptr is free. make
// claims such a slot, and removeDevice clears it for a later hello.
PointerDevice gDevices[kPointerdMaxClients] = {};

void* make(uint32_t width, uint32_t height) {
    for (PointerDevice& slot : gDevices)
        if (slot.device == nullptr) {
            int32_t error = pointerDeviceMake(&slot, (int32_t)width, (int32_t)height);
            // On failure the slot's device stays nullptr, so the slot remains free for the next
            // try.
            if (error == 0)
                return &slot;
            fprintf(stderr, SD_ERR "/dev/uinput: %s\n", strerror(-error));
            return nullptr;
        }
    return nullptr;
}

void place(void* device, uint32_t x, uint32_t y) {
    pointerDevicePlace((PointerDevice*)device, (int32_t)x, (int32_t)y);
}

void button(void* device, uint32_t which, bool down) {
    pointerDeviceButton((PointerDevice*)device, which, down);
}

void removeDevice(void* device) {
    pointerDeviceRemove((PointerDevice*)device);
}

} // namespace

const PointerdDevices kUinputDevices = {make, place, button, removeDevice};
