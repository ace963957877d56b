/*
 * Runs the X server, the tray host and shell tools as child processes of the test. Each is started
 * through spawn, and ending and timing them is left to the child_process functions. The parts are
 * joined by the DISPLAY variable, which xvfbStart sets: later children inherit it and
 * XOpenDisplay(nullptr) reads it, so the server has to be started before the tray or any X tool.
 */
#include "xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child_process.h"

namespace {

// Output of the child goes nowhere; it runs in its own process group so that a tool's children
// end with it.
pid_t spawn(char* const argv[], int keepFd) {
    pid_t pid = fork();
    // Taken by the parent with the child's pid and also by a failed fork with -1; only the child
    // goes on.
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Keeps the child from holding the test's other descriptors open, such as its X connections. A
    // keepFd of -1 matches none, so all from 3 to 1023 are closed.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            close(fd);
    execvp(argv[0], argv);
    // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be written twice.
    _exit(127);
}

bool setDesktopCount() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    Atom count = XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so an int32_t
    // would be wrong here.
    long one = 1;
    XChangeProperty(display, DefaultRootWindow(display), count, XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)&one, 1);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

} // namespace

pid_t startProgram(char* const argv[]) {
    return spawn(argv, -1);
}

void endProgram(pid_t* pid) {
    childEnd(pid, SIGTERM);
}

bool waitProgram(pid_t pid, int64_t limitMs, int* status) {
    return childWait(pid, limitMs, status);
}

unsigned long trayOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    Window owner = XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False));
    XCloseDisplay(display);
    return owner;
}

bool xvfbStart(XvfbSession* session, int32_t width, int32_t height) {
    *session = XvfbSession{};
    snprintf(session->folder, sizeof session->folder, "/tmp/stylara-xvfb-XXXXXX");
    if (mkdtemp(session->folder) == nullptr)
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    char fdText[16], screen[48];
    snprintf(fdText, sizeof fdText, "%d", fds[1]);
    snprintf(screen, sizeof screen, "%dx%dx24", width, height);
    char* const argv[] = {(char*)"Xvfb",
                          (char*)"-displayfd",
                          fdText,
                          (char*)"-noreset",
                          (char*)"-nolisten",
                          (char*)"tcp",
                          (char*)"-screen",
                          (char*)"0",
                          screen,
                          nullptr};
    session->server = spawn(argv, fds[1]);
    // With the parent's copy closed, Xvfb holds the only write end, so if it exits early read
    // returns 0 and the loop ends at once instead of after 15 s.
    close(fds[1]);
    // Xvfb writes its display number and a newline once it accepts clients.
    char line[32] = {};
    size_t used = 0;
    int64_t end = childNowMs() + 15000;
    // The number may come in pieces, so reading goes on until the newline. At most 31 bytes are
    // stored, which leaves the last zero of line in place for atoi.
    while (used < sizeof line - 1 && memchr(line, '\n', used) == nullptr && childNowMs() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in steps of 100 ms so that the time limit is checked again even when nothing
        // arrives.
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t got = read(fds[0], line + used, sizeof line - 1 - used);
        if (got <= 0)
            break;
        used += (size_t)got;
    }
    close(fds[0]);
    if (memchr(line, '\n', used) == nullptr) {
        childEnd(&session->server, SIGTERM);
        return false;
    }
    session->display = atoi(line);
    snprintf(session->name, sizeof session->name, ":%d", session->display);
    setenv("DISPLAY", session->name, 1);
    return true;
}

void xvfbStop(XvfbSession* session) {
    // The tray host goes first, as it is a client of the server ended next.
    trayStop(session);
    childEnd(&session->server, SIGTERM);
    // rmdir removes only an empty folder, so the configuration is deleted before it. Clearing the
    // name makes a second call skip this part.
    if (session->folder[0] != 0) {
        char path[128];
        snprintf(path, sizeof path, "%s/tint2rc", session->folder);
        unlink(path);
        rmdir(session->folder);
        session->folder[0] = 0;
    }
}

bool trayStart(XvfbSession* session) {
    if (!setDesktopCount())
        return false;
    char path[128];
    snprintf(path, sizeof path, "%s/tint2rc", session->folder);
    FILE* config = fopen(path, "w");
    if (config == nullptr)
        return false;
    fputs("rounded = 0\n"
          "border_width = 0\n"
          "background_color = #d8d8d8 100\n"
          "border_color = #000000 0\n"
          "panel_items = S\n"
          "panel_size = 100% 32\n"
          "panel_position = bottom center horizontal\n"
          "panel_background_id = 1\n"
          "systray_padding = 4 0 4\n"
          "systray_icon_size = 24\n"
          "systray_sort = left2right\n",
          config);
    fclose(config);
    char* const argv[] = {(char*)"tint2", (char*)"-c", path, nullptr};
    // Taken before tint2 starts, so that a selection owner already there is not mistaken for the
    // new tray.
    unsigned long before = trayOwner();
    session->tray = spawn(argv, -1);
    int64_t end = childNowMs() + 15000;
    while (childNowMs() < end) {
        unsigned long owner = trayOwner();
        if (owner != 0 && owner != before)
            return true;
        childPauseMs(20);
    }
    return false;
}

void trayStop(XvfbSession* session) {
    childEnd(&session->tray, SIGTERM);
}

int runTool(const char* command) {
    char* const argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)command, nullptr};
    pid_t pid = spawn(argv, -1);
    return childToolStatus(pid);
}
