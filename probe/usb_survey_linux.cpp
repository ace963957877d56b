// The survey's Linux piece: sysfs for the strings, the kernel driver of each interface and the
// report descriptor the kernel read; the device node for access.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "probe/survey_platform.h"

const char kNoAccessCause[] = "permission denied";
const char kNoDriverText[] = "no kernel driver";

namespace {

// A sysfs attribute as text, without its line end; "" when it cannot be read.
void readAttribute(const char* path, char* text, size_t size) {
    // Cleared first, so each early return below leaves an empty string. This needs size to be at
    // least 1.
    text[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // One byte is held back for the terminator, because read adds none. A longer attribute is cut
    // at size - 1 bytes.
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0)
        return;
    size_t n = static_cast<size_t>(got);
    // sysfs ends a value with a newline: "14\n" reads as 3 bytes and n drops to 2. A value of line
    // ends alone becomes "".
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
        // Names with a colon, such as "1-2:1.0", are interfaces and carry no busnum or devnum of
        // their own.
        if (entry->d_name[0] == '.' || strchr(entry->d_name, ':') != nullptr)
            continue;
        char path[300];
        char busText[16];
        char devText[16];
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/busnum", entry->d_name);
        readAttribute(path, busText, sizeof busText);
        snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/devnum", entry->d_name);
        readAttribute(path, devText, sizeof devText);
        // The empty checks come before atoi, which turns "" into 0 and could then match a bus or
        // address of 0. Both numbers must agree, since an address is unique only within its bus.
        if (busText[0] != '\0' && devText[0] != '\0' && atoi(busText) == bus &&
            atoi(devText) == address) {
            copyText(name, size, entry->d_name);
            break;
        }
    }
    closedir(dir);
}

// Joins device, configuration and interface the way sysfs does: "1-2", configuration 1 and
// interface 0 give "/sys/bus/usb/devices/1-2:1.0". Callers check first that sysfsName is not
// empty.
void interfacePath(const SurveyDevice& d, const SurveyInterface& i, char* path, size_t size) {
    snprintf(path, size, "/sys/bus/usb/devices/%s:%u.%u", d.sysfsName, d.configuration, i.number);
}

void findDriver(const SurveyDevice& d, SurveyInterface& i) {
    i.driver[0] = '\0';
    if (d.sysfsName[0] == '\0')
        return;
    char path[160];
    char link[256];
    interfacePath(d, i, path, sizeof path);
    strncat(path, "/driver", sizeof path - strlen(path) - 1);
    // readlink writes no terminator, hence the spare byte and the explicit one below. It fails
    // when no driver is bound, as the link is then absent, and the driver stays "".
    ssize_t n = readlink(path, link, sizeof link - 1);
    if (n <= 0)
        return;
    link[n] = '\0';
    // The link points to the driver's directory, so a target ending in "/drivers/usbhid" gives
    // "usbhid".
    const char* base = strrchr(link, '/');
    copyText(i.driver, sizeof i.driver, base != nullptr ? base + 1 : link);
}

} // namespace

// The sysfs name has to be found first, because the string paths and findDriver are built on it.
// Without it the maker and product strings are left as the caller set them, while the access test
// still runs.
void lookUpDevice(SurveyDevice& d) {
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
    deviceName(d, node, sizeof node);
    // Opening the node is itself the access test, with the read and write rights asked for
    // together. It is closed at once and no request goes to the device.
    int fd = open(node, O_RDWR | O_CLOEXEC);
    d.mayOpen = fd >= 0;
    if (fd >= 0)
        close(fd);
}

// The report descriptor the kernel read: report_descriptor in the interface's HID device.
int32_t readHeldDescriptor(const SurveyDevice& d, const SurveyInterface& i, uint8_t* bytes,
                           size_t size) {
    if (d.sysfsName[0] == '\0')
        return -1;
    char path[160];
    interfacePath(d, i, path, sizeof path);
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return -1;
    int32_t result = -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char file[480];
        // The interface directory also holds plain attributes and endpoint directories. Opening
        // this path fails for those and the loop moves on; the first entry that has the file ends
        // the search.
        snprintf(file, sizeof file, "%s/%s/report_descriptor", path, entry->d_name);
        int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        size_t total = 0;
        ssize_t got = 0;
        // A read may bring fewer bytes than asked, so it repeats until the end of the file, an
        // error or a full buffer. A descriptor longer than size is cut without notice.
        while (total < size && (got = read(fd, bytes + total, size - total)) > 0)
            total += static_cast<size_t>(got);
        close(fd);
        result = static_cast<int32_t>(total);
        break;
    }
    closedir(dir);
    return result;
}

// usbfs pads both numbers to three digits: bus 1, address 14 is "/dev/bus/usb/001/014".
void deviceName(const SurveyDevice& d, char* name, size_t size) {
    snprintf(name, size, "/dev/bus/usb/%03u/%03u", d.bus, d.address);
}

// The ids are passed twice, for the sentence and for the rule. udev compares ATTR values as text,
// so the rule needs the four lower-case hex digits that sysfs shows.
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

// Meant for an interface whose driver and sysfsName are both filled, since the printed command is
// built from them. The unbind file takes the interface's sysfs name, such as "1-2:1.0".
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
