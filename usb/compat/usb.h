// The libusb 0.1 interface as this program uses it, provided by our own layer over libusb-1.0
// (usb/compat/usb_compat.cpp): the twelve functions and the two list records with the fields the
// program and its tests read, of the 0.1 interface's types. Whoever includes this header gets the
// layer instead of the system's libusb 0.1 (it is put first on the include path).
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

struct usb_bus;

// One device of a bus; "filename" is its address as three decimal digits ("002").
struct usb_device {
    struct usb_device* next;
    struct usb_device* prev;
    char filename[STYLARA_USB_NAME_MAX];
    struct usb_bus* bus;
    struct usb_device_descriptor descriptor;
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

} // extern "C"
