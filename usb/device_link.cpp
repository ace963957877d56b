// Finding, opening and reading the one USB device served, through libusb 0.1.
#include "usb/device_link.h"

#include "settings/settings.h"

#include <usb.h>

uint8_t gReportBuffer[kReportBufferSize];
DeviceLink gDeviceLink;

namespace {

// The library's integer results are read as signed 16-bit numbers: the low 16 bits,
// sign-extended (0x10000 is 0, 0x8000 is -32768, 0x1FFFF is -1).
int16_t low16Signed(int32_t result) {
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(result) & 0xFFFFu);
    return static_cast<int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// Settings that reach an int parameter of the library as 16-bit values: the setting modulo
// 65536, 0 to 65535. Nothing is sign-extended (40000 stays 40000).
int32_t low16(int32_t setting) {
    return static_cast<int32_t>(static_cast<uint32_t>(setting) & 0xFFFFu);
}

bool matches(const struct usb_device* device) {
    // The descriptor fields are unsigned 16-bit; the settings are compared whole, so a value
    // above 65535 matches no device.
    return static_cast<int32_t>(device->descriptor.idVendor) == gSettings.vid &&
           static_cast<int32_t>(device->descriptor.idProduct) == gSettings.pid;
}

// Opens, configures and claims one matching device; the handle, or null when the device is
// passed over (every handle it opened is closed again).
usb_dev_handle* prepareDevice(struct usb_device* device) {
    usb_dev_handle* handle = usb_open(device);
    if (handle == nullptr)
        return nullptr;
    if (low16Signed(usb_set_configuration(handle, low16(gSettings.cfg))) < 0) {
        usb_close(handle);
        return nullptr;
    }
    if (low16Signed(usb_claim_interface(handle, low16(gSettings.intf))) < 0) {
        usb_close(handle);
        return nullptr;
    }
    // The endpoint goes over whole (taken as unsigned); neither result can reject the device.
    uint32_t endpoint = static_cast<uint32_t>(gSettings.end);
    usb_resetep(handle, endpoint);
    usb_clear_halt(handle, endpoint);
    return handle;
}

} // namespace

bool openDevice(DeviceLink& link) {
    // 1. Not found yet.
    link.handle = nullptr;
    link.interfaceNumber = 0;

    // 2. Both scans are made, in this order, before either count is looked at.
    usb_init();
    int16_t busCount = low16Signed(usb_find_busses());
    int16_t deviceCount = low16Signed(usb_find_devices());

    // 3. No bus or no device reported.
    if (busCount <= 0 || deviceCount <= 0)
        return false;

    // 4. Bus walk: at most busCount busses, never past the end of the list.
    usb_bus* bus = usb_get_busses();
    for (int32_t visited = 0; bus != nullptr && visited < busCount; ++visited, bus = bus->next) {
        // 5. Device walk, in the library's order on this bus.
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (!matches(device))
                continue;
            // 6. The first matching device that takes its configuration and interface is kept.
            usb_dev_handle* handle = prepareDevice(device);
            if (handle != nullptr) {
                link.handle = handle;
                link.interfaceNumber = static_cast<uint16_t>(low16(gSettings.intf));
                return true;
            }
        }
    }
    // 7. Nothing usable; nothing was left open.
    return false;
}

int16_t readReport(const DeviceLink& link) {
    // Endpoint, size and time-out each at their low 16 bits: a tot of 70000 ms reaches the
    // library as 4464, and 65536 as 0. The count is handed over as it is, tested by the decoder.
    int32_t count = usb_interrupt_read(link.handle, low16(gSettings.end),
                                       reinterpret_cast<char*>(gReportBuffer), low16(gSettings.len),
                                       low16(gSettings.tot));
    return low16Signed(count);
}

void closeDevice(DeviceLink& link) {
    // Both results are ignored: the program ends after this.
    usb_release_interface(link.handle, link.interfaceNumber);
    usb_close(link.handle);
    link.handle = nullptr; // given back: nothing may use it again
}
