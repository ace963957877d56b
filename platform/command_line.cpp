// GetCommandLineA on Linux: the process's own command line as one text, built once from
// /proc/self/cmdline (the arguments exactly as execve received them, each ended by a NUL).
//
// The program name and its arguments are joined by single blanks. An argument that holds a double
// quote goes in as it is, so its quotes act when the text is split. Any other argument that is
// empty or holds a character with code 1 to 32 is wrapped in double quotes; splitting the text then
// gives back every argument without a double quote unchanged, the name included.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/win32.h"

namespace {

char gEmpty[1] = {0};
char* gCommandLine = nullptr; // built on the first call, kept for the whole run

// The whole of /proc/self/cmdline in a NUL-terminated block, or nullptr if it cannot be read.
char* readProcCmdline(size_t* length) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    size_t capacity = 4096;
    size_t used = 0;
    char* data = static_cast<char*>(malloc(capacity));
    while (data != nullptr) {
        if (capacity - used < 2) {
            char* grown = static_cast<char*>(realloc(data, capacity * 2));
            if (grown == nullptr) {
                free(data);
                data = nullptr;
                break;
            }
            data = grown;
            capacity *= 2;
        }
        ssize_t got = read(fd, data + used, capacity - used - 1);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            free(data);
            data = nullptr;
            break;
        }
        used += static_cast<size_t>(got);
    }
    close(fd);
    if (data != nullptr) {
        data[used] = 0;
        *length = used;
    }
    return data;
}

bool needsQuotes(const char* argument, size_t length) {
    if (length == 0) {
        return true;
    }
    bool blankOrControl = false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(argument[i]);
        if (c == '"') {
            return false;
        }
        if (c >= 1 && c <= 32) {
            blankOrControl = true;
        }
    }
    return blankOrControl;
}

char* buildCommandLine() {
    size_t length = 0;
    char* raw = readProcCmdline(&length);
    if (raw == nullptr) {
        return nullptr;
    }
    // Each argument grows by at most two quotes and one blank.
    size_t count = 0;
    for (size_t i = 0; i < length; i++) {
        if (raw[i] == 0) {
            count++;
        }
    }
    if (length > 0 && raw[length - 1] != 0) {
        count++; // a last argument without its NUL (a process that rewrote its arguments)
    }
    char* text = static_cast<char*>(malloc(length + 3 * count + 1));
    if (text == nullptr) {
        free(raw);
        return nullptr;
    }
    size_t out = 0;
    size_t start = 0;
    while (start < length) {
        size_t argumentLength = strlen(raw + start);
        if (start > 0) {
            text[out++] = ' ';
        }
        bool quote = needsQuotes(raw + start, argumentLength);
        if (quote) {
            text[out++] = '"';
        }
        memcpy(text + out, raw + start, argumentLength);
        out += argumentLength;
        if (quote) {
            text[out++] = '"';
        }
        start += argumentLength + 1;
    }
    text[out] = 0;
    free(raw);
    return text;
}

} // namespace

extern "C" LPSTR GetCommandLineA(void) {
    if (gCommandLine == nullptr) {
        gCommandLine = buildCommandLine();
        if (gCommandLine == nullptr) {
            gCommandLine = gEmpty; // no arguments: the program runs with the defaults
        }
    }
    return gCommandLine;
}

void forgetCommandLineText() {
    if (gCommandLine != gEmpty) {
        free(gCommandLine);
    }
    gCommandLine = nullptr;
}
