// The table of the 22 command-line keys with their defaults, and the process-wide settings.
#include "settings/settings.h"

const SettingKey kSettingKeys[kSettingCount] = {
    {"vid", 5935, &Settings::vid},                              // 0x172F
    {"pid", 50, &Settings::pid},                                // 0x0032
    {"int", 0, &Settings::intf},   {"wts", 10, &Settings::wts}, // milliseconds
    {"end", 129, &Settings::end},                               // 0x81: endpoint 1, IN
    {"len", 8, &Settings::len},                                 // bytes
    {"rep", 16, &Settings::rep},                                // 0x10
    {"xp", 16, &Settings::xp},                                  // bits: X in bytes 2 and 3
    {"yp", 32, &Settings::yp},                                  // bits: Y in bytes 4 and 5
    {"vx", 16, &Settings::vx},                                  // bits
    {"vy", 16, &Settings::vy},                                  // bits
    {"t1", 8, &Settings::t1},                                   // byte 1, bit 0
    {"t2", 9, &Settings::t2},                                   // byte 1, bit 1
    {"t3", 10, &Settings::t3},                                  // byte 1, bit 2
    {"cfg", 1, &Settings::cfg},    {"dx", 1, &Settings::dx},
    {"dy", 1, &Settings::dy},      {"mx", 10000, &Settings::mx}, // device units
    {"my", 6000, &Settings::my},                                 // device units
    {"tot", 500, &Settings::tot},                                // milliseconds
    {"tx", 0, &Settings::tx},                                    // screen pixels
    {"ty", 0, &Settings::ty},                                    // screen pixels
};

Settings gSettings;
DerivedLayout gLayout;
