// The probe's commands. Each returns the process's exit code: 0 found, 1 no device or no access,
// 2 the device cannot be described in the settings, 64 a wrong command line.
#pragma once

#include <stdint.h>

#include "probe/usb_survey.h"
#include "settings/settings.h"

constexpr int kExitFound = 0;
constexpr int kExitNoDevice = 1;
constexpr int kExitCannotDescribe = 2;
constexpr int kExitUsage = 64;

// Which device and interface a command is about: /vid:, /pid: and /int: of the arguments, in
// the program's own syntax; -1 where not given.
struct DeviceChoice {
    int32_t vendor;
    int32_t product;
    int32_t interfaceNumber;
};
DeviceChoice readDeviceChoice(int argc, char** argv);
bool chosenDevice(const DeviceChoice& choice, const SurveyDevice& device);
bool chosenInterface(const DeviceChoice& choice, const SurveyInterface& surveyed);

// A walk over the surveyed interfaces that the choice names and that have an interrupt IN
// endpoint, device by device:
//     for (InterfaceWalk w = {}; nextChosenInterface(choice, survey, w);) ... w.device, w.surveyed
struct InterfaceWalk {
    int32_t deviceIndex; // where the walk goes on
    int32_t interfaceIndex;
    const SurveyDevice* device; // the interface found, and its device and endpoint
    const SurveyInterface* surveyed;
    uint8_t endpoint;
};
bool nextChosenInterface(const DeviceChoice& choice, const Survey& survey, InterfaceWalk& walk);

int runList(int argc, char** argv);
int runSettings(int argc, char** argv);
int runWatch(int argc, char** argv);
int runLearn(int argc, char** argv);
int runWhy(int argc, char** argv);
