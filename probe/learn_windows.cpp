// learn's Windows piece. Windows has no fork: the program starts itself again, with the same
// command line and the write end of a pipe whose number it finds in kPickHandle; that process
// reaches the pick as this one did, makes the survey and the pick, writes them into the pipe and
// ends. Enter is read from the console.
#include <conio.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "probe/learn_pick.h"

namespace {

const char kPickHandle[] = "STYLARA_PROBE_PICK_HANDLE";

// In the process started for the pick: the survey, the pick into the pipe, and the end. The
// handle must be a pipe, so that a stray variable of that name cannot make it write elsewhere.
[[noreturn]] void pickAndEnd(const DeviceChoice& choice, const char* handleText) {
    HANDLE pipe =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoull(handleText, nullptr, 10)));
    if (GetFileType(pipe) != FILE_TYPE_PIPE)
        ExitProcess(1);
    static Survey survey;
    surveyDevices(survey);
    LearnPick picked = {{}, 64, false};
    picked.ok = pickInterface(choice, survey, picked.address, picked.packet);
    DWORD written = 0;
    BOOL wrote = WriteFile(pipe, &picked, sizeof picked, &written, nullptr);
    fflush(stderr);
    ExitProcess(wrote && written == sizeof picked ? 0 : 1);
}

} // namespace

bool pickInFreshProcess(const DeviceChoice& choice, DeviceAddress& address, uint16_t& packet) {
    char handleText[32];
    DWORD length = GetEnvironmentVariableA(kPickHandle, handleText, sizeof handleText);
    if (length > 0 && length < sizeof handleText)
        pickAndEnd(choice, handleText);

    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0); // only the write end goes along
    snprintf(handleText, sizeof handleText, "%llu",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd)));
    char program[MAX_PATH];
    DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
    // CreateProcessA may write into the command line it is given: a copy.
    static char commandLine[32768];
    snprintf(commandLine, sizeof commandLine, "%s", GetCommandLineA());
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    memset(&child, 0, sizeof child);
    fflush(stderr);
    bool started = programLength > 0 && programLength < sizeof program &&
                   SetEnvironmentVariableA(kPickHandle, handleText) &&
                   CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &child);
    SetEnvironmentVariableA(kPickHandle, nullptr);
    CloseHandle(writeEnd); // the child's copy is the only one left: its end ends the read
    LearnPick picked = {{}, 64, false};
    DWORD got = 0;
    bool read =
        started && ReadFile(readEnd, &picked, sizeof picked, &got, nullptr) && got == sizeof picked;
    CloseHandle(readEnd);
    if (started) {
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    address = picked.address;
    packet = picked.packet;
    return read && picked.ok;
}

bool enterPressed() {
    if (_isatty(_fileno(stdin)) == 0)
        return false;
    bool entered = false;
    while (_kbhit() != 0)
        entered = _getch() == '\r' || entered;
    return entered;
}
