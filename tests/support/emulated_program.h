// The built program under the USB emulation with the default device (1/2, 172F:0032), which only
// answers reads: for the end-to-end tests that start it inside a desktop session.
//
//   EmulatedProgram run;
//   emulatedProgramPrepare(&run, session.dir, STYLARA_EMULATOR, STYLARA_PROGRAM, 120);
//   pid_t program = sessionSpawn(&session, run.argv);    // the session's own way to start it
//   ... emulatedProgramReleased(&run) ...
#pragma once

#include <stdint.h>

#include <string>

// argv points into the record's own strings: keep it where it was prepared, do not copy it.
struct EmulatedProgram {
    std::string script;  // <dir>/device.script: the device, nothing more
    std::string journal; // <dir>/journal: the emulator's record of the program's USB requests
    std::string emulator, program, timeout;
    char* argv[9]; // emulator --journal <journal> --timeout <s> <script> -- program
};

// Writes the device script and fills the record; the emulator ends the program after timeoutS.
void emulatedProgramPrepare(EmulatedProgram* run, const char* dir, const std::string& emulator,
                            const std::string& program, int32_t timeoutS);
// Whether the journal shows the device's interface given back ("001/002: RELEASEINTERFACE 0").
bool emulatedProgramReleased(const EmulatedProgram* run);
