// Walking libusb 0.1's device list and looking each device up in sysfs.
#include "probe/usb_survey.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <usb.h>

namespace {

// Copies as much of `source` as fits, always terminated.
void copyText(char* target, size_t size, const char* source) {
    // One byte is kept for the terminator, so size must be at least 1.
    size_t n = strnlen(source, size - 1);
    memcpy(target, source, n);
    target[n] = '\0';
}

// A sysfs attribute as text, without its line end; "" when it cannot be read.
void readAttribute(const char* path, char* text, size_t size) {
    // Set before the open, so a missing or unreadable file leaves an empty string.
    text[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Reads one byte less than the buffer holds, which leaves room for the terminator when the
    // attribute is longer.
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0)
        return;
    size_t n = static_cast<size_t>(got);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    text[n] = '\0';
}

// The sysfs name ("1-2") of the device with this bus and address.
void findSysfsName(uint8_t bus, uint8_t address, char* name, size_t size) {
    name[0] = '\0';
    DIR* dir = opendir("/sys/bus/usb/devices");
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        // Names with a colon, such as "1-2:1.0", are interfaces; the bus and device numbers belong
        // to the device entry.
        if (entry->d_name[0] == '.' || strchr(entry->d_name, ':') != nullptr)
            continue;
        char path[300];
        char busText[16];
        char devText[16];
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/busnum", entry->d_name);
        readAttribute(path, busText, sizeof busText);
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/devnum", entry->d_name);
        readAttribute(path, devText, sizeof devText);
        // The empty checks matter because atoi turns an unreadable attribute into 0, which could
        // pass for a number.
        if (busText[0] != '\0' && devText[0] != '\0' && atoi(busText) == bus &&
            atoi(devText) == address) {
            copyText(name, size, entry->d_name);
            break;
        }
    }
    closedir(dir);
}

// Builds the kernel's name for an interface, device:configuration.interface: "1-2", configuration
// 1 and interface 0 give "1-2:1.0". Callers make sure first that sysfsName is not empty.
void interfacePath(const SurveyDevice& d, const SurveyInterface& i, char* path, size_t size) {
    snprintf(path, size, "/sys/bus/usb/devices/%s:%u.%u", d.sysfsName, d.configuration, i.number);
}

// The "driver" entry of an interface is a symbolic link to its driver's directory, so the last
// part of the link target is the driver name.
void findDriver(const SurveyDevice& d, SurveyInterface& i) {
    i.driver[0] = '\0';
    if (d.sysfsName[0] == '\0')
        return;
    char path[160];
    char link[256];
    interfacePath(d, i, path, sizeof path);
    // The third argument of strncat is the space left, not the buffer size, and excludes the
    // terminator.
    strncat(path, "/driver", sizeof path - strlen(path) - 1);
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink(path, link, sizeof link - 1);
    // An interface without a driver has no such link; driver then stays "".
    if (n <= 0)
        return;
    link[n] = '\0';
    const char* base = strrchr(link, '/');
    // A target ending in "/bus/usb/drivers/usbhid" gives "usbhid".
    copyText(i.driver, sizeof i.driver, base != nullptr ? base + 1 : link);
}

// wDescriptorLength of the report descriptor in the HID class descriptor (type 0x21) that
// follows the interface descriptor.
uint16_t hidReportLength(const usb_interface_descriptor& alt) {
    const unsigned char* extra = alt.extra;
    int32_t length = alt.extralen;
    // Each descriptor starts with its own length, which is also the step to the next. A length
    // below 2 ends the walk, since 0 would repeat the same place forever.
    for (int32_t at = 0; extra != nullptr && at + 2 <= length && extra[at] >= 2; at += extra[at]) {
        int32_t size = extra[at];
        // A descriptor that claims more bytes than remain is not read.
        if (at + size > length)
            break;
        // 9 bytes is the least that holds one (type, length) pair. The bytes 09 21 11 01 00 01 22
        // 34 00 have one pair, type 0x22 with length 0x0034, so the result is 52.
        if (extra[at + 1] != 0x21 || size < 9)
            continue;
        // bNumDescriptors at 5, then (type, length) pairs from 6.
        for (int32_t d = 0; d < extra[at + 5] && at + 9 + 3 * d <= at + size; ++d)
            if (extra[at + 6 + 3 * d] == 0x22)
                return static_cast<uint16_t>(extra[at + 7 + 3 * d] | (extra[at + 8 + 3 * d] << 8));
    }
    return 0;
}

// Fills one survey slot and returns whether the device is worth keeping. Descriptors come first,
// from the library's records; sysfs and the device node are consulted once an interrupt IN
// endpoint has turned up.
bool takeDevice(usb_bus* bus, struct usb_device* dev, SurveyDevice& d) {
    // The slot may hold leftovers from a device that was rejected or from an earlier survey; the
    // counts and strings must start at zero.
    memset(&d, 0, sizeof d);
    d.device = dev;
    // The library names buses and devices by decimal text such as "001", which atoi reads as 1.
    d.bus = static_cast<uint8_t>(atoi(bus->dirname));
    d.address = static_cast<uint8_t>(atoi(dev->filename));
    d.vendor = dev->descriptor.idVendor;
    d.product = dev->descriptor.idProduct;
    // The library leaves config null when it could not read the descriptors; there is nothing to
    // describe then.
    if (dev->config == nullptr || dev->descriptor.bNumConfigurations == 0)
        return false;
    const usb_config_descriptor& config = dev->config[0];
    d.configuration = config.bConfigurationValue;
    bool interruptIn = false;
    // Interfaces beyond kSurveyMaxInterfaces are left out, which keeps the index within the array.
    for (int32_t n = 0; n < config.bNumInterfaces && d.interfaceCount < kSurveyMaxInterfaces; ++n) {
        if (config.interface == nullptr || config.interface[n].num_altsetting < 1)
            continue;
        // Alternate setting 0 is the one in force after a configuration is selected.
        const usb_interface_descriptor& alt = config.interface[n].altsetting[0];
        SurveyInterface& i = d.interfaces[d.interfaceCount++];
        i.number = alt.bInterfaceNumber;
        i.interfaceClass = alt.bInterfaceClass;
        i.subClass = alt.bInterfaceSubClass;
        i.protocol = alt.bInterfaceProtocol;
        i.reportDescriptorLength = hidReportLength(alt);
        for (int32_t e = 0; e < alt.bNumEndpoints && i.endpointCount < kSurveyMaxEndpoints; ++e) {
            const usb_endpoint_descriptor& ep = alt.endpoint[e];
            i.endpoints[i.endpointCount++] = {ep.bEndpointAddress, ep.bmAttributes,
                                              ep.wMaxPacketSize, ep.bInterval};
        }
        // Looks at the endpoints just stored, so it must follow the endpoint loop.
        interruptIn = interruptIn || interruptInEndpoint(i) != 0;
    }
    if (!interruptIn)
        return false;
    // Needs bus and address from above and must precede the strings and drivers, whose paths are
    // built on the name.
    findSysfsName(d.bus, d.address, d.sysfsName, sizeof d.sysfsName);
    if (d.sysfsName[0] != '\0') {
        char path[160];
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/manufacturer", d.sysfsName);
        readAttribute(path, d.manufacturer, sizeof d.manufacturer);
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/product", d.sysfsName);
        readAttribute(path, d.productName, sizeof d.productName);
    }
    for (int32_t n = 0; n < d.interfaceCount; ++n)
        findDriver(d, d.interfaces[n]);
    char node[64];
    snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", d.bus, d.address);
    // Opened for writing as well, because usbfs refuses control transfers and claims on a
    // read-only descriptor. This is a test of permission; the descriptor is closed at once.
    int fd = open(node, O_RDWR | O_CLOEXEC);
    d.mayOpen = fd >= 0;
    if (fd >= 0)
        close(fd);
    return true;
}

// The report descriptor the kernel read: report_descriptor in the interface's HID device.
int32_t readSysfsDescriptor(const SurveyDevice& d, const SurveyInterface& i, uint8_t* bytes,
                            size_t size) {
    if (d.sysfsName[0] == '\0')
        return -1;
    char path[160];
    interfacePath(d, i, path, sizeof path);
    // The HID device is a subdirectory whose name ends in a running number, such as
    // "0003:1234:5678.0001", so it has to be searched for.
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return -1;
    int32_t result = -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char file[480];
        snprintf(file, sizeof file, "%s/%s/report_descriptor", path, entry->d_name);
        int fd = open(file, O_RDONLY | O_CLOEXEC);
        // Entries that are not the HID device have no report_descriptor, so the open fails and the
        // search goes on.
        if (fd < 0)
            continue;
        size_t total = 0;
        ssize_t got = 0;
        // read may return less than asked, so it repeats until the end of the file, an error or a
        // full buffer.
        while (total < size && (got = read(fd, bytes + total, size - total)) > 0)
            total += static_cast<size_t>(got);
        close(fd);
        // Can be 0 when nothing was read; readReportDescriptor then turns to the device itself.
        result = static_cast<int32_t>(total);
        break;
    }
    closedir(dir);
    return result;
}

} // namespace

uint8_t interruptInEndpoint(const SurveyInterface& interface) {
    for (int32_t e = 0; e < interface.endpointCount; ++e) {
        const SurveyEndpoint& ep = interface.endpoints[e];
        // Type 3 in the low bits is interrupt and bit 7 of the address means IN: 0x81 with
        // attributes 0x03 matches, 0x01 does not. A match has bit 7 set, so 0 is free to mean
        // none.
        if ((ep.attributes & 3u) == 3u && (ep.address & 0x80u) != 0)
            return ep.address;
    }
    return 0;
}

void surveyDevices(Survey& survey) {
    survey.count = 0;
    // The library needs this order: initialise, find the buses, then the devices on them;
    // usb_get_busses returns what these calls collected.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
            if (survey.count < kSurveyMaxDevices &&
                takeDevice(bus, dev, survey.devices[survey.count]))
                ++survey.count;
}

int32_t readReportDescriptor(const SurveyDevice& d, const SurveyInterface& i, uint8_t* bytes,
                             size_t size, char* reason, size_t reasonSize) {
    // With a driver bound the kernel has already read the descriptor, and its copy needs no access
    // to the device node. An empty or failed read falls through to the request below.
    if (i.driver[0] != '\0') {
        int32_t got = readSysfsDescriptor(d, i, bytes, size);
        if (got > 0)
            return got;
    }
    // Uses the result stored by the survey, so a change of permissions shows after the next
    // surveyDevices.
    if (!d.mayOpen) {
        snprintf(reason, reasonSize,
                 "cannot open /dev/bus/usb/%03u/%03u to ask for the report descriptor "
                 "(permission denied)",
                 d.bus, d.address);
        return -1;
    }
    // The record belongs to the library, so the survey must still be current when this is called.
    usb_dev_handle* handle = usb_open(d.device);
    if (handle == nullptr) {
        snprintf(reason, reasonSize, "cannot open /dev/bus/usb/%03u/%03u", d.bus, d.address);
        return -1;
    }
    // GET_DESCRIPTOR (6) of the report descriptor (type 0x22), to the interface.
    int length = i.reportDescriptorLength != 0 ? i.reportDescriptorLength : 4096;
    // Never asks for more than the caller's buffer can take.
    if (static_cast<size_t>(length) > size)
        length = static_cast<int>(size);
    // The value carries the descriptor type in its high byte and index 0 in its low byte, 0x2200;
    // the index field names the interface. The last argument is a time-out of 1000 ms.
    int got = usb_control_msg(handle, USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE,
                              USB_REQ_GET_DESCRIPTOR, 0x22 << 8, i.number,
                              reinterpret_cast<char*>(bytes), length, 1000);
    // Closed before the result is examined, so both ways out release the handle.
    usb_close(handle);
    // On Linux the library returns a negated errno value, hence the sign change for strerror.
    if (got < 0) {
        snprintf(reason, reasonSize,
                 "the device refused the report descriptor of interface %u (%s)", i.number,
                 strerror(-got));
        return -1;
    }
    // May be shorter than the length asked for, so callers must use this count.
    return got;
}

// The ids appear twice, for the reader and for the rule. udev compares ATTR values as text, so
// they must have the four lower-case hex digits that sysfs shows.
void printAccessHelp(const SurveyDevice& d) {
    fprintf(stderr,
            "stylara-probe: no access to /dev/bus/usb/%03u/%03u (%04x:%04x). Give the logged-in "
            "user access with a udev rule, e.g. in /etc/udev/rules.d/70-stylara-local.rules:\n"
            "  SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
            "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"\n"
            "then run: sudo udevadm control --reload, and plug the device in again (or run this "
            "once with sudo).\n",
            d.bus, d.address, d.vendor, d.product, d.vendor, d.product);
}

// The name written to unbind is the interface name that interfacePath also builds, such as
// "1-2:1.0". The command uses sudo tee because a plain redirection would be opened by the user's
// own shell, without root rights.
void printHeldHelp(const SurveyDevice& d, const SurveyInterface& i) {
    fprintf(stderr,
            "stylara-probe: interface %u of %04x:%04x is held by the kernel's %s driver, so it "
            "cannot be claimed. Free it now with:\n"
            "  echo -n %s:%u.%u | sudo tee /sys/bus/usb/drivers/%s/unbind\n"
            "or for good with the second rule of 70-stylara.rules (its ids changed to %04x and "
            "%04x).\n",
            i.number, d.vendor, d.product, i.driver, d.sysfsName, d.configuration, i.number,
            i.driver, d.vendor, d.product);
}
