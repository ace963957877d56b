// vm_desktop: runs a command on a private X desktop, for the guest cases.
//
//     vm_desktop WIDTH HEIGHT COMMAND [ARGS...]
//
// Starts Xvfb (one screen of WIDTH x HEIGHT) and tint2 holding the system tray, as the
// end-to-end tests do (tests/support/xvfb_session.h), runs COMMAND with DISPLAY set, ends the
// tray and the server and exits with COMMAND's exit code (125 when the desktop did not start).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "xvfb_session.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: vm_desktop WIDTH HEIGHT COMMAND [ARGS...]\n");
        return 125;
    }
    XvfbSession session{};
    if (!xvfbStart(&session, atoi(argv[1]), atoi(argv[2]))) {
        fprintf(stderr, "vm_desktop: Xvfb did not start\n");
        return 125;
    }
    if (!trayStart(&session)) {
        fprintf(stderr, "vm_desktop: tint2 did not take the tray\n");
        xvfbStop(&session);
        return 125;
    }
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        perror("vm_desktop: exec");
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    trayStop(&session);
    xvfbStop(&session);
    if (child < 0)
        return 125;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
