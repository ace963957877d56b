// Opening the device with the program's own link (same calls, same order), explaining a failure,
// and ending on Ctrl-C after the read in progress, with the same release and close.
#pragma once

#include <stdint.h>

struct SurveyDevice;
struct SurveyInterface;

// What stands between the program and the device that gSettings names, as the survey sees it
// (no request is made to the device).
enum class DeviceCause {
    missing,  // no device with these ids
    noAccess, // its node does not open for this user
    held,     // a kernel driver holds the interface the settings name
    nothing,  // nothing the survey sees: the device may refuse the configuration or interface
};
struct DeviceDiagnosis {
    DeviceCause cause;
    const SurveyDevice* device;  // null when missing
    const SurveyInterface* held; // set when held (not "interface": a macro of <windows.h>)
};
// The survey it refers to lives until the next call.
DeviceDiagnosis diagnoseDevice();

// Opens the device that gSettings names (gLayout must be validated already). False after a
// message on stderr that says why and what to do.
bool openSessionDevice();
// Releases and closes it.
void closeSessionDevice();

// SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C, Ctrl-Break and close) set the
// stop flag instead of ending the process.
void catchStopSignals();
bool stopRequested();

// Milliseconds of a clock that only goes forward.
int64_t monotonicMs();
