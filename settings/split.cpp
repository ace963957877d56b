// Splitting the process command-line text into the program's arguments.
//
// Codes 1 to 32 separate items outside double quotes; a double quote switches between outside and
// inside and is dropped; two double quotes in a row are both dropped without switching. Every item
// that begins, even one made of quotes alone, counts, so "" gives an empty item. The first item is
// the program's own name and is not handed out.
#include <stdlib.h>
#include <string.h>

#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

// The last list handed out, so that the one the program keeps for its whole run stays reachable.
void* gLastStorage = nullptr;

bool isSeparator(unsigned char c) {
    return c >= 1 && c <= 32;
}

// Scans the text once. Without storage it only counts the items and the bytes their characters
// and terminators need; with storage it also writes them. Returns the number of items.
int32_t scanItems(const unsigned char* text, char** items, char* chars, size_t* charCount) {
    int32_t count = 0;
    size_t used = 0;
    size_t i = 0;
    while (count < INT32_MAX - 1) {
        while (isSeparator(text[i])) {
            i++;
        }
        if (text[i] == 0) {
            break;
        }
        if (items != nullptr) {
            items[count] = chars + used;
        }
        bool quoted = false;
        while (text[i] != 0) {
            unsigned char c = text[i];
            if (c == '"') {
                if (text[i + 1] == '"') {
                    i += 2;
                } else {
                    quoted = !quoted;
                    i++;
                }
                continue;
            }
            if (!quoted && isSeparator(c)) {
                break;
            }
            if (chars != nullptr) {
                chars[used] = static_cast<char>(c);
            }
            used++;
            i++;
        }
        if (chars != nullptr) {
            chars[used] = 0;
        }
        used++;
        count++;
    }
    *charCount = used;
    return count;
}

} // namespace

CommandLineArguments splitCommandLine(const char* text) {
    const unsigned char* scan = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    size_t charCount = 0;
    int32_t count = scanItems(scan, nullptr, nullptr, &charCount);

    // One block: the item pointers (the program's name first), then their characters. Every item
    // but the last is followed by a separator in the text, which leaves room for its terminator.
    size_t pointerBytes = (static_cast<size_t>(count) + 1) * sizeof(char*);
    void* storage = malloc(pointerBytes + charCount + 1);
    if (storage == nullptr) {
        return CommandLineArguments{0, nullptr};
    }
    char** items = static_cast<char**>(storage);
    char* chars = static_cast<char*>(storage) + pointerBytes;
    scanItems(scan, items, chars, &charCount);
    gLastStorage = storage;

    if (count == 0) {
        return CommandLineArguments{0, items + 1};
    }
    return CommandLineArguments{count - 1, items + 1};
}

void releaseCommandLine(const CommandLineArguments& arguments) {
    if (arguments.items == nullptr) {
        return;
    }
    void* storage = arguments.items - 1;
    if (storage == gLastStorage) {
        gLastStorage = nullptr;
    }
    free(storage);
}
