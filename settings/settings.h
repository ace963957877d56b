// The 22 integer settings, their defaults, and the layout of the X and Y fields derived from them.
#pragma once

#include <stdint.h>

// One signed 32-bit slot per key, in the slot order of kSettingKeys. The interface key is spelled
// "int" on the command line; its slot is named intf here, since int is a keyword.
struct Settings {
    int32_t vid;  // USB vendor ID to match (compared whole with the 16-bit descriptor field)
    int32_t pid;  // USB product ID to match
    int32_t intf; // interface to claim and release (key "int")
    int32_t wts;  // pause per main-loop pass, milliseconds; 0 = none
    int32_t end;  // interrupt IN endpoint address
    int32_t len;  // report length in bytes, 0..64 after validation
    int32_t rep;  // report ID expected in byte 0
    int32_t xp;   // bit position of the X field (only whole bytes count)
    int32_t yp;   // bit position of the Y field
    int32_t vx;   // width of the X field in bits, at most 32 after validation (may end below 0)
    int32_t vy;   // width of the Y field in bits
    int32_t t1;   // bit position of the left button
    int32_t t2;   // bit position of the right button
    int32_t t3;   // bit position of the middle button
    int32_t cfg;  // configuration value to select
    int32_t dx;   // zoom divisor for X, 1..32 after validation
    int32_t dy;   // zoom divisor for Y
    int32_t mx;   // device X value that spans the screen width (divided by dx, at least 8)
    int32_t my;   // device Y value that spans the screen height
    int32_t tot;  // read time-out, milliseconds (reaches the library as 16 bits)
    int32_t tx;   // dead band for X in screen pixels; 0 = off
    int32_t ty;   // dead band for Y in screen pixels
};

constexpr int kSettingCount = 22;

struct SettingKey {
    const char* key;         // lower case, two or three characters
    int32_t defaultValue;
    int32_t Settings::*slot; // the slot this row fills
};

// Row i fills slot i.
extern const SettingKey kSettingKeys[kSettingCount];

// Masks and byte counts of the X and Y fields, computed once by validateSettings.
struct DerivedLayout {
    uint32_t xMask; // low vx bits set
    uint32_t yMask; // low vy bits set
    int32_t xBytes; // report bytes holding X: vx / 8 rounded up; 0 or negative copies nothing
    int32_t yBytes;
};

// The process-wide instances: written once at start-up, read-only afterwards.
extern Settings gSettings;
extern DerivedLayout gLayout;

// The program's arguments split out of the process command-line text; items[0] is the first
// argument after the program's own name. The storage is taken once, at start-up.
struct CommandLineArguments {
    int32_t count;
    char** items;
};

CommandLineArguments splitCommandLine(const char* text);

// Stores the 22 defaults, then applies every /key:value found in the arguments.
void parseCommandLine(const CommandLineArguments& arguments, Settings& settings);

// Brings the settings into range in place and computes the derived layout.
DerivedLayout validateSettings(Settings& settings);
