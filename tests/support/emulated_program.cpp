/*
 * Writes a one-device script and lays out the emulator's command line, with the program to run
 * after "--". The journal named on that command line is later searched for the release of the
 * device's interface.
 */
#include "emulated_program.h"

#include <fstream>

#include "file_text.h"

void emulatedProgramPrepare(EmulatedProgram* run, const char* dir, const std::string& emulator,
                            const std::string& program, int32_t timeoutS) {
    run->script = std::string(dir) + "/device.script";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything can be started.
    std::ofstream(run->script) << "device 1 2 172F:0032\n";
    run->journal = std::string(dir) + "/journal";
    run->emulator = emulator;
    run->program = program;
    run->timeout = std::to_string(timeoutS);
    // The strings must have their final values before this point, because the array takes their
    // c_str() addresses.
    char* const argv[] = {(char*)run->emulator.c_str(),
                          (char*)"--journal",
                          (char*)run->journal.c_str(),
                          (char*)"--timeout",
                          (char*)run->timeout.c_str(),
                          (char*)run->script.c_str(),
                          (char*)"--",
                          (char*)run->program.c_str(),
                          nullptr};
    // Stops the build when an argument is added here without enlarging run->argv; the closing
    // nullptr counts too.
    static_assert(sizeof argv == sizeof run->argv, "the emulator's whole command line");
    for (size_t i = 0; i < sizeof argv / sizeof argv[0]; ++i)
        run->argv[i] = argv[i];
}

bool emulatedProgramReleased(const EmulatedProgram* run) {
    return fileText(run->journal).find("001/002: RELEASEINTERFACE 0") != std::string::npos;
}
