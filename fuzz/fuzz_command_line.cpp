// libFuzzer target: the program's whole command-line path, from the process's argument list
// through GetCommandLineA, splitting, parsing and validation.
//
// GetCommandLineA is the real one (platform/command_line.cpp). Its read of /proc/self/cmdline goes
// through link-time wrappers of open, read and close (see CMakeLists.txt): that one path is served
// from the fuzz input instead of the real file, with the chunk sizes and errors the input asks
// for; every other call goes to the C library.
//
// Input: one control byte, then up to 15 read-plan bytes, then the argument list, as the file
// holds it (each argument ended by a NUL; a last one without its NUL counts too).
//   control bits 0-3: the number of plan bytes; bits 4-6: the list is repeated 1 + n times (a
//   few hundred input bytes then give a list longer than the first 4 KiB block); bit 7: opening
//   the file fails.
//   plan byte i, for the i-th read (reads past the plan get all they ask for): 0 all that is
//   asked, 255 the read fails (EIO), any other at most that many bytes.
//
// Aborts when one of these breaks:
//   - a failed open or read gives the empty text, which leaves every setting at its default;
//   - otherwise, when no argument holds a double quote, splitting the text gives back every
//     argument unchanged, the program name included;
//   - the file is closed again, and a second call gives the same text without reading again;
//   - every slot is non-negative after parsing, len is at most 64, and every byte that decoding
//     reads for X, Y and the buttons lies inside the 64-byte report buffer (the field bytes among
//     the first len bytes, a button byte below len or byte 1); dx and dy lie in 1..32, mx and my
//     are at least 8.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32.h"
#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

constexpr int32_t kReportBufferSize = 64;
const char kArgumentFile[] = "/proc/self/cmdline";

// The argument file as this input has it, and how reading it goes.
struct FakeFile {
    std::string list; // once; the file holds it `repeat` times
    size_t repeat;
    size_t size;
    bool openFails;
    const uint8_t* plan;
    size_t planSize;
    size_t reads;  // read calls so far
    size_t offset; // bytes handed out so far
    int fd;        // the descriptor handed out for the file, -1 while it is not open
    bool failed;   // an open or a read failed
};
FakeFile gFile = {};

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

// The bytes decoding reads for a field: from position div 8 on, `bytes` of them, none if 0 or less.
void requireFieldInside(int32_t position, int32_t bytes, int32_t len) {
    require(position >= 0);
    if (bytes <= 0) {
        return;
    }
    require(bytes <= 4);
    int32_t last = position / 8 + bytes - 1;
    require(last < len && last < kReportBufferSize);
}

void requireButtonInside(int32_t position, int32_t len) {
    require(position >= 0);
    int32_t byte = position / 8;
    require(byte < kReportBufferSize);
    require(byte < len || byte == 1);
}

// The arguments of the file: NUL-ended pieces, and a last piece without its NUL.
std::vector<std::string> argumentsOf(const std::string& file) {
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < file.size()) {
        size_t end = file.find('\0', start);
        if (end == std::string::npos) {
            end = file.size();
        }
        arguments.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// What splitting gives back, the program name included: a stand-in first item takes the place
// that splitting keeps for the name, so the real name comes out as an item.
std::vector<std::string> splitWithName(const char* text) {
    std::string named = std::string("name ") + text;
    CommandLineArguments items = splitCommandLine(named.c_str());
    std::vector<std::string> split(items.items, items.items + items.count);
    releaseCommandLine(items);
    return split;
}

void checkSettings(const CommandLineArguments& arguments, bool defaultsOnly) {
    Settings settings;
    parseCommandLine(arguments, settings);
    for (const SettingKey& row : kSettingKeys) {
        require(settings.*row.slot >= 0);
        if (defaultsOnly) {
            require(settings.*row.slot == row.defaultValue);
        }
    }

    DerivedLayout layout = validateSettings(settings);
    require(settings.len >= 0 && settings.len <= kReportBufferSize);
    requireFieldInside(settings.xp, layout.xBytes, settings.len);
    requireFieldInside(settings.yp, layout.yBytes, settings.len);
    requireButtonInside(settings.t1, settings.len);
    requireButtonInside(settings.t2, settings.len);
    requireButtonInside(settings.t3, settings.len);
    require(settings.dx >= 1 && settings.dx <= 32 && settings.dy >= 1 && settings.dy <= 32);
    require(settings.mx >= 8 && settings.my >= 8);
}

} // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);
int __real_close(int fd);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (strcmp(path, kArgumentFile) != 0) {
        return __real_open(path, flags, mode);
    }
    if (gFile.openFails) {
        gFile.failed = true;
        errno = EACCES;
        return -1;
    }
    // A descriptor of its own, so that its number is no other one's.
    gFile.fd = __real_open("/dev/null", O_RDONLY | O_CLOEXEC);
    gFile.offset = 0;
    return gFile.fd;
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (fd < 0 || fd != gFile.fd) {
        return __real_read(fd, buffer, count);
    }
    uint8_t step = gFile.reads < gFile.planSize ? gFile.plan[gFile.reads] : 0;
    gFile.reads++;
    if (step == 255) {
        gFile.failed = true;
        errno = EIO;
        return -1;
    }
    size_t give = gFile.size - gFile.offset;
    if (give > count) {
        give = count;
    }
    if (step != 0 && give > step) {
        give = step;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < give; i++) {
        out[i] = static_cast<uint8_t>(gFile.list[(gFile.offset + i) % gFile.list.size()]);
    }
    gFile.offset += give;
    return static_cast<ssize_t>(give);
}

int __wrap_close(int fd) {
    if (fd >= 0 && fd == gFile.fd) {
        gFile.fd = -1;
    }
    return __real_close(fd);
}
} // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint8_t control = data[0];
    size_t planSize = control & 0x0F;
    if (planSize > size - 1) {
        planSize = size - 1;
    }
    gFile = FakeFile{};
    gFile.fd = -1;
    gFile.list.assign(reinterpret_cast<const char*>(data + 1 + planSize), size - 1 - planSize);
    gFile.repeat = gFile.list.empty() ? 1 : 1 + ((control >> 4) & 0x07);
    gFile.size = gFile.list.size() * gFile.repeat;
    gFile.openFails = (control & 0x80) != 0;
    gFile.plan = data + 1;
    gFile.planSize = planSize;

    const char* text = GetCommandLineA();
    require(text != nullptr);
    require(gFile.fd == -1); // closed again, on every path
    size_t reads = gFile.reads;
    require(GetCommandLineA() == text && gFile.reads == reads);

    std::string file;
    for (size_t i = 0; i < gFile.repeat; i++) {
        file += gFile.list;
    }
    if (gFile.failed) {
        require(text[0] == 0);
    } else if (file.find('"') == std::string::npos) {
        require(splitWithName(text) == argumentsOf(file));
    }

    CommandLineArguments arguments = splitCommandLine(text);
    require(arguments.count >= 0);
    checkSettings(arguments, gFile.failed);
    releaseCommandLine(arguments);
    forgetCommandLineText();
    return 0;
}
