// The libusb 0.1 interface as this program and stylara-probe use it, provided by our own layer
// over libusb-1.0 (usb/compat/usb_compat.cpp): the thirteen functions, the two list records and
// the configuration descriptors with the fields the programs and their tests read, of the 0.1
// interface's types. Whoever includes this header gets the layer instead of the system's libusb
// 0.1 (it is put first on the include path).
//
// The configuration's member is named `interface`, as in libusb 0.1, which <windows.h> defines as
// a macro: code that reads it does not include <windows.h>.
//
// Results follow libusb 0.1: counts of changes for the two scans, 0 or a byte count on success,
// a negative errno value on failure (-ETIMEDOUT for a read that timed out).
#pragma once

#include <stdint.h>

// Bus and device names are three digits.
#define STYLARA_USB_NAME_MAX 8

#if defined(_WIN32)
#if defined(STYLARA_USB_COMPAT_BUILD)
#define STYLARA_USB_API __declspec(dllexport)
#else
#define STYLARA_USB_API __declspec(dllimport)
#endif
#else
#define STYLARA_USB_API
#endif

// The standard USB device descriptor, host byte order.
struct usb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

// The standard endpoint, interface and configuration descriptors, host byte order, each with the
// bytes that follow it up to the next standard descriptor (class descriptors such as HID's) in
// `extra`. The configurations are listed with the device and live as long as it is listed.
struct usb_endpoint_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
    uint8_t bRefresh;
    uint8_t bSynchAddress;
    unsigned char* extra;
    int extralen;
};

struct usb_interface_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
    struct usb_endpoint_descriptor* endpoint;
    unsigned char* extra;
    int extralen;
};

struct usb_interface {
    struct usb_interface_descriptor* altsetting;
    int num_altsetting;
};

struct usb_config_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
    struct usb_interface* interface;
    unsigned char* extra;
    int extralen;
};

// Request types and the standard request of usb_control_msg that stylara-probe sends.
#define USB_ENDPOINT_IN 0x80
#define USB_TYPE_STANDARD (0x00 << 5)
#define USB_RECIP_DEVICE 0x00
#define USB_RECIP_INTERFACE 0x01
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_DT_STRING 0x03

struct usb_bus;

// One device of a bus; "filename" is its address as three decimal digits ("002").
struct usb_device {
    struct usb_device* next;
    struct usb_device* prev;
    char filename[STYLARA_USB_NAME_MAX];
    struct usb_bus* bus;
    struct usb_device_descriptor descriptor;
    struct usb_config_descriptor* config; // bNumConfigurations of them; null when none was read
};

// One bus; "dirname" is its number as three decimal digits ("001").
struct usb_bus {
    struct usb_bus* next;
    struct usb_bus* prev;
    char dirname[STYLARA_USB_NAME_MAX];
    struct usb_device* devices;
};

// Opaque: only handed back to the layer.
struct usb_dev_handle;
typedef struct usb_dev_handle usb_dev_handle;

extern "C" {

STYLARA_USB_API void usb_init(void);
STYLARA_USB_API int usb_find_busses(void);
STYLARA_USB_API int usb_find_devices(void);
STYLARA_USB_API struct usb_bus* usb_get_busses(void);
STYLARA_USB_API usb_dev_handle* usb_open(struct usb_device* dev);
STYLARA_USB_API int usb_close(usb_dev_handle* dev);
STYLARA_USB_API int usb_set_configuration(usb_dev_handle* dev, int configuration);
STYLARA_USB_API int usb_claim_interface(usb_dev_handle* dev, int interfaceNumber);
STYLARA_USB_API int usb_release_interface(usb_dev_handle* dev, int interfaceNumber);
STYLARA_USB_API int usb_resetep(usb_dev_handle* dev, unsigned int ep);
STYLARA_USB_API int usb_clear_halt(usb_dev_handle* dev, unsigned int ep);
STYLARA_USB_API int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                       int timeout);
STYLARA_USB_API int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value,
                                    int index, char* bytes, int size, int timeout);

} // extern "C"
