// Where SetCursorPos and mouse_event send the pointer's work. The program's own is the desktop in
// use; a program that runs the program's decoding and mapping without moving the pointer
// (stylara-probe watch, the benchmarks, the fuzz targets) installs a sink of its own, so that the
// same two platform calls serve it and nothing is defined twice.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

struct InputSink {
    // Each gets the call's arguments exactly as the program passed them.
    void (*setCursorPos)(int32_t x, int32_t y);
    void (*mouseEvent)(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo);
};

// From now on the two input calls go to this sink (nullptr: back to the desktop). The sink is
// constant and lives as long as the process.
void platformInstallInputSink(const InputSink* sink);
