// The text form of an emulation set-up: devices and their timed events (format in
// usb_emulation.h).
#include "usb_emulation.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Splits at blanks, tabs and carriage returns, so a script with CRLF line ends reads the same as
// one with LF. A blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string::size_type at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            break;
        std::string::size_type end = line.find_first_of(" \t\r", at);
        result.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        // After the last word this is npos; the next search from there finds nothing and ends the
        // loop.
        at = end;
    }
    return result;
}

// A whole-word number in the given base, within [low, high].
bool number(const std::string& text, int base, long low, long high, long& value) {
    // strtol turns empty text into 0 with end at the terminator, which would pass the check below
    // where low is 0, as for the vendor in ":0032".
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = strtol(text.c_str(), &end, base);
    // ERANGE catches overflow and the terminator check catches trailing characters, as in "12x".
    // value is written even when the result is false, so callers must look at the result first.
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// "name" or "name=errno": true when the option is this one; errnoValue keeps its default
// without "=".
bool option(const std::string& word, const char* name, int32_t& errnoValue, bool& ok) {
    size_t length = strlen(name);
    // The name must end the word or be followed by "=", so "fail-resets" is not taken for
    // "fail-reset".
    if (word.compare(0, length, name) != 0 || (word.size() > length && word[length] != '='))
        return false;
    long value = 0;
    // A bad number clears ok, yet the function still returns true: the word was recognised, and
    // the caller refuses the line through ok.
    if (word.size() > length)
        ok = ok && number(word.substr(length + 1), 10, 1, 4095, value);
    if (word.size() > length)
        errnoValue = static_cast<int32_t>(value);
    return true;
}

// "name=value" options that describe the device; true when the word is one of them.
bool describes(const std::string& word, UsbEmuDescription& d, bool& ok) {
    std::string::size_type equals = word.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    long parsed = 0;
    if (name == "report-descriptor") {
        // Two hex digits make one byte, so the length must be even; 8192 digits give at most 4096
        // bytes. "0501" becomes 0x05, 0x01.
        ok = ok && !value.empty() && value.size() % 2 == 0 && value.size() <= 8192;
        for (size_t at = 0; ok && at < value.size(); at += 2) {
            ok = number(value.substr(at, 2), 16, 0, 255, parsed);
            d.reportDescriptor.push_back(static_cast<uint8_t>(parsed));
        }
    } else if (name == "packet") {
        ok = ok && number(value, 10, 1, 1024, parsed);
        d.packetSize = static_cast<uint16_t>(parsed);
    } else if (name == "maker" || name == "product" || name == "driver") {
        for (char& c : value)
            if (c == '_')
                c = ' ';
        (name == "maker" ? d.manufacturer : name == "product" ? d.product : d.driver) = value;
        ok = ok && !value.empty();
    } else {
        // Left for option() to try; ok is untouched.
        return false;
    }
    return true;
}

// The whole line is checked before the device is added, so a malformed one adds nothing.
bool deviceLine(const std::vector<std::string>& w, int& current) {
    long bus = 0;
    long address = 0;
    long vendor = 0;
    long product = 0;
    if (w.size() < 4 || !number(w[1], 10, 1, 255, bus) || !number(w[2], 10, 1, 255, address))
        return false;
    std::string::size_type colon = w[3].find(':');
    if (colon == std::string::npos || !number(w[3].substr(0, colon), 16, 0, 0xFFFF, vendor) ||
        !number(w[3].substr(colon + 1), 16, 0, 0xFFFF, product))
        return false;
    UsbEmuRefusals refusals = {};
    UsbEmuDescription description = {};
    bool interfaceNamed = false;
    bool ok = true;
    for (size_t i = 4; i < w.size() && ok; ++i) {
        if (describes(w[i], description, ok))
            continue;
        // Set afresh for each word, because option() leaves them alone when there is no "=": plain
        // "fail-reset" gives EIO, "fail-reset=5" gives 5.
        int32_t configuration = EBUSY;
        int32_t interface = EBUSY;
        int32_t reset = EIO;
        int32_t clearHalt = EIO;
        if (option(w[i], "refuse-configuration", configuration, ok))
            refusals.configurationErrno = configuration;
        else if (option(w[i], "refuse-interface", interface, ok)) {
            refusals.interfaceErrno = interface;
            interfaceNamed = true;
        } else if (option(w[i], "fail-reset", reset, ok))
            refusals.resetErrno = reset;
        else if (option(w[i], "fail-clear-halt", clearHalt, ok))
            refusals.clearHaltErrno = clearHalt;
        else
            ok = false;
    }
    if (!ok)
        return false;
    // Done after the loop so that an explicit refuse-interface wins whether it stands before or
    // after driver=.
    if (!description.driver.empty() && !interfaceNamed)
        refusals.interfaceErrno = EBUSY;
    current =
        usbEmuAddDevice(static_cast<uint8_t>(bus), static_cast<uint8_t>(address),
                        static_cast<uint16_t>(vendor), static_cast<uint16_t>(product), description);
    if (current < 0)
        return false;
    usbEmuSetRefusals(current, refusals);
    return true;
}

// current is the index left by the last device line; it is -1 until there is one, so an event
// before any device is refused.
bool eventLine(const std::vector<std::string>& w, int current) {
    long at = 0;
    if (current < 0 || w.size() < 3 || !number(w[1], 10, 0, 100000000, at))
        return false;
    int32_t atMs = static_cast<int32_t>(at);
    if (w[2] == "unplug" && w.size() == 3) {
        usbEmuUnplug(current, atMs);
        return true;
    }
    long value = 0;
    // A fail line with a bad number falls through to the next test, which refuses it because the
    // word is not "report".
    if (w[2] == "fail" && w.size() == 4 && number(w[3], 10, 1, 4095, value)) {
        usbEmuFail(current, atMs, static_cast<int32_t>(value));
        return true;
    }
    // Three leading words plus 64 bytes: this limit keeps the loop below inside the array.
    if (w[2] != "report" || w.size() > 3 + 64)
        return false;
    uint8_t bytes[64];
    int32_t count = 0;
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i].size() != 2 || !number(w[i], 16, 0, 255, value))
            return false;
        bytes[count++] = static_cast<uint8_t>(value);
    }
    usbEmuReport(current, atMs, bytes, count);
    return true;
}

} // namespace

// Lines take effect as they are read, so devices and events from before a bad line stay in place
// when this returns false.
bool usbEmuLoadScript(const char* text) {
    int current = -1;
    int lineNumber = 0;
    const char* at = text;
    while (*at != '\0') {
        const char* end = strchr(at, '\n');
        std::string line = end != nullptr ? std::string(at, end) : std::string(at);
        // Must come before the comment is cut off: on a last line without a newline, the full
        // length is what reaches the terminator.
        at = end != nullptr ? end + 1 : at + line.size();
        ++lineNumber;
        std::string::size_type hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::vector<std::string> w = words(line);
        // Blank and comment lines are skipped but already counted, so reported numbers match the
        // script.
        if (w.empty())
            continue;
        bool ok = w[0] == "device" ? deviceLine(w, current) : w[0] == "at" && eventLine(w, current);
        if (!ok) {
            fprintf(stderr, "usb emulation script, line %d: cannot use \"%s\"\n", lineNumber,
                    line.c_str());
            return false;
        }
    }
    return true;
}
