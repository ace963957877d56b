// learn's Linux piece: the pick in a forked child, Enter read from the terminal.
#include <poll.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "probe/learn_pick.h"

// Runs the device pick in a forked child and polls the terminal for Enter. The child surveys,
// picks and sends one LearnPick through a pipe; the parent reads it, reaps the child and copies
// the result out. A failed fork or a short read makes the result false.
bool pickInFreshProcess(const DeviceChoice& choice, DeviceAddress& address, uint16_t& packet) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        static Survey survey;
        surveyDevices(survey);
        LearnPick picked = {{}, 64, false};
        picked.ok = pickInterface(choice, survey, picked.address, picked.packet);
        ssize_t written = write(pipeEnds[1], &picked, sizeof picked);
        _exit(written == static_cast<ssize_t>(sizeof picked) ? 0 : 1);
    }
    // Without this close the parent would hold a write end itself, and its read would never end if
    // the child died before writing.
    close(pipeEnds[1]);
    LearnPick picked = {{}, 64, false};
    bool got = child > 0 &&
               read(pipeEnds[0], &picked, sizeof picked) == static_cast<ssize_t>(sizeof picked);
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    address = picked.address;
    packet = picked.packet;
    return got && picked.ok;
}

bool enterPressed() {
    if (isatty(STDIN_FILENO) == 0)
        return false;
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0)
        return false;
    char text[64];
    return read(STDIN_FILENO, text, sizeof text) > 0;
}
