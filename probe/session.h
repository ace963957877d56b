// Opening the device with the program's own link (same calls, same order), explaining a failure,
// and ending on Ctrl-C after the read in progress, with the same release and close.
#pragma once

#include <stdint.h>

// Opens the device that gSettings names (gLayout must be validated already). False after a
// message on stderr that says why and what to do.
bool openSessionDevice();
// Releases and closes it.
void closeSessionDevice();

// SIGINT, SIGTERM and SIGHUP set the stop flag instead of ending the process.
void catchStopSignals();
bool stopRequested();

// Milliseconds of CLOCK_MONOTONIC.
int64_t monotonicMs();
