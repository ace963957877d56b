// Which interface learn records from, and the terminal's Enter: the pick is made in a fresh
// process, since libusb 0.1 counts only the busses and devices that are new since the last scan,
// so a process that has scanned once cannot open the device by the program's own search any more.
// One piece per system: learn_linux.cpp (fork), learn_windows.cpp (the program started again).
#pragma once

#include <stdint.h>

#include "probe/commands.h"
#include "probe/find_settings.h"

// From a survey: the interface named, else the only one with an interrupt IN endpoint that is no
// hub; its address and the endpoint's packet size. False after a sentence on stderr.
bool pickInterface(const DeviceChoice& choice, const Survey& survey, DeviceAddress& address,
                   uint16_t& packet);

// pickInterface over a survey made in a fresh process; this process's library stays unscanned.
bool pickInFreshProcess(const DeviceChoice& choice, DeviceAddress& address, uint16_t& packet);

// A line typed on a terminal (a console on Windows) since the last call.
bool enterPressed();

// What the fresh process hands back.
struct LearnPick {
    DeviceAddress address;
    uint16_t packet;
    bool ok;
};
