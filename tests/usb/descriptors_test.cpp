// The configuration records and the control request that stylara-probe reads, over both
// libraries: the same emulated device gives the same records and answers through Debian's libusb
// 0.1 and through our layer over libusb-1.0 (the finder's library on Windows).
#include "usb_fixture.h"

namespace {

// A short report descriptor of its own length (7 bytes), so that a length read from the wrong
// place shows.
const std::vector<uint8_t> kReport = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};

struct usb_device* listedDevice(uint16_t vendor, uint16_t product) {
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next)
            if (device->descriptor.idVendor == vendor && device->descriptor.idProduct == product)
                return device;
    return nullptr;
}

struct usb_device* scanFor(uint16_t vendor, uint16_t product) {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    return listedDevice(vendor, product);
}

TEST_F(UsbTest, TheConfigurationRecordsHoldTheInterfaceItsEndpointAndItsHidDescriptor) {
    ASSERT_GE(usbEmuAddDevice(1, 2, 0x056A, 0x00D1), 0); // a device listed before it
    ASSERT_GE(usbEmuAddDevice(1, 3, 0x172F, 0x0032, {kReport, 16, "", "", ""}), 0);
    struct usb_device* device = scanFor(0x172F, 0x0032);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->descriptor.bNumConfigurations, 1);
    ASSERT_NE(device->config, nullptr);
    const usb_config_descriptor& config = device->config[0];
    EXPECT_EQ(config.bConfigurationValue, 1);
    ASSERT_EQ(config.bNumInterfaces, 1);
    ASSERT_EQ(config.interface[0].num_altsetting, 1);
    const usb_interface_descriptor& alt = config.interface[0].altsetting[0];
    EXPECT_EQ(alt.bInterfaceNumber, 0);
    EXPECT_EQ(alt.bInterfaceClass, 3);
    ASSERT_EQ(alt.bNumEndpoints, 1);
    EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x81);
    EXPECT_EQ(alt.endpoint[0].bmAttributes & 3, 3); // interrupt
    EXPECT_EQ(alt.endpoint[0].wMaxPacketSize, 16);
    // The HID descriptor follows the interface's: type 0x21, the report descriptor's length in
    // bytes 7 and 8.
    ASSERT_GE(alt.extralen, 9);
    EXPECT_EQ(alt.extra[1], 0x21);
    EXPECT_EQ(alt.extra[7] | alt.extra[8] << 8, static_cast<int>(kReport.size()));
}

TEST_F(UsbTest, TheReportDescriptorComesByAControlRequestAndOtherRequestsStall) {
    ASSERT_GE(usbEmuAddDevice(1, 3, 0x172F, 0x0032, {kReport, 0, "", "", ""}), 0);
    struct usb_device* device = scanFor(0x172F, 0x0032);
    ASSERT_NE(device, nullptr);
    usb_dev_handle* handle = usb_open(device);
    ASSERT_NE(handle, nullptr);
    struct Row {
        const char* what;
        int requestType;
        int value;
        int index;
        int size;
        int result;
    };
    const int whole = static_cast<int>(kReport.size());
    const Row rows[] = {
        {"the report descriptor", 0x81, 0x2200, 0, 64, whole},
        {"its first 3 bytes", 0x81, 0x2200, 0, 3, 3},
        {"of interface 1", 0x81, 0x2200, 1, 64, -EPIPE},
        {"the string languages", 0x80, 0x0300, 0, 255, -EPIPE},
    };
    for (const Row& row : rows) {
        char bytes[255];
        memset(bytes, 0x55, sizeof bytes);
        int result = usb_control_msg(handle, row.requestType, 6, row.value, row.index, bytes,
                                     row.size, 1000);
        EXPECT_EQ(result, row.result) << row.what;
        for (int i = 0; i < result; ++i) {
            EXPECT_EQ(static_cast<uint8_t>(bytes[i]), kReport[static_cast<size_t>(i)])
                << row.what << ", byte " << i;
        }
        if (result >= 0 && result < row.size) {
            EXPECT_EQ(static_cast<uint8_t>(bytes[result]), 0x55) << row.what << ": past the end";
        }
    }
    usb_close(handle);
}

} // namespace
