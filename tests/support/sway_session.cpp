/*
 * Builds a throwaway desktop out of child processes: a message bus first, then sway, then waybar
 * on request, all sharing one temporary folder and recorded in a SwaySession. The programs start
 * through spawnAs, which forks, drops root and sets the environment from whatever fields of the
 * session are filled in by then. Each start step therefore writes its address or socket path into
 * the session before it spawns, and later children inherit it. Readiness comes back as a line on a
 * pipe, a file in the folder or a name on the bus. sessionStop takes it all down in reverse order.
 */
#include "sway_session.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child_process.h"

namespace {

constexpr uid_t kNobody = 65534;

// Runs in the forked child. An empty field means that part of the session is not up yet, so the
// bus daemon and sway start without a WAYLAND_DISPLAY while waybar and the tools get one.
void setSessionEnvironment(const SwaySession* s) {
    setenv("HOME", s->dir, 1);
    setenv("XDG_RUNTIME_DIR", s->dir, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("SWAYSOCK", s->swaysock, 1);
    if (s->busAddress[0] != 0)
        setenv("DBUS_SESSION_BUS_ADDRESS", s->busAddress, 1);
    if (s->waylandDisplay[0] != 0)
        setenv("WAYLAND_DISPLAY", s->waylandDisplay, 1);
    else
        unsetenv("WAYLAND_DISPLAY"); // sway itself: not a client of another compositor
    if (s->x11Display[0] != 0)
        setenv("DISPLAY", s->x11Display, 1);
}

// The child: its own process group, the session's user and environment, stdout to outFd (or
// /dev/null), nothing else open.
pid_t spawnAs(const SwaySession* s, char* const argv[], int outFd, const char* const* extra) {
    // The parent leaves here with the pid, and so does a failed fork with -1. What follows runs in
    // the child and has to end in exec or _exit.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    // Each program's messages go to <dir>/<name>.log, for a failing test to look at.
    char logPath[160];
    // "/bin/sh" logs to <dir>/sh.log and "waybar" to <dir>/waybar.log; repeated runs append to the
    // same file.
    const char* base = strrchr(argv[0], '/');
    snprintf(logPath, sizeof logPath, "%s/%s.log", s->dir, base != nullptr ? base + 1 : argv[0]);
    int log = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : null, 1);
    dup2(log >= 0 ? log : null, 2);
    // Includes the pipe's original descriptor, already duplicated onto stdout. A leftover copy of
    // a write end would keep its reader from seeing end of file.
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    // Groups and gid go before the uid: after setuid the process no longer has the right to change
    // them.
    if (getuid() == 0 && s->uid != 0) {
        if (setgroups(0, nullptr) != 0 || setgid(s->gid) != 0 || setuid(s->uid) != 0)
            _exit(126);
    }
    if (chdir(s->dir) != 0)
        _exit(126);
    setSessionEnvironment(s);
    // Applied last, so an entry here overrides the session's value. putenv keeps the pointer, so
    // the strings must stay valid until exec.
    for (; extra != nullptr && *extra != nullptr; ++extra)
        putenv((char*)*extra);
    execvp(argv[0], argv);
    // Reached when exec failed; 127 is also the shell's status for a command not found. _exit
    // skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
}

bool writeFile(const SwaySession* s, const char* name, const char* text) {
    char path[160];
    snprintf(path, sizeof path, "%s/%s", s->dir, name);
    FILE* file = fopen(path, "w");
    if (file == nullptr)
        return false;
    fputs(text, file);
    fclose(file);
    // As root the file must be handed to the session's user, so a failed chown fails the call.
    // Otherwise that user already owns it and the result does not matter.
    return chown(path, s->uid, s->gid) == 0 || getuid() != 0;
}

// Reads one line from fd within limitMs; false on time-out or end of file.
bool readLine(int fd, char* line, int32_t size, int64_t limitMs) {
    int32_t length = 0;
    // One deadline for the whole line, so bytes that trickle in cannot extend the wait.
    int64_t end = childNowMs() + limitMs;
    while (length < size - 1) {
        pollfd p{fd, POLLIN, 0};
        int64_t left = end - childNowMs();
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            return false;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            break;
        line[length++] = c;
    }
    line[length] = 0;
    // An empty line counts as failure. A line longer than size - 1 is cut there and still
    // succeeds.
    return length > 0;
}

bool startBus(SwaySession* s) {
    snprintf(s->busAddress, sizeof s->busAddress, "unix:path=%s/bus", s->dir);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    char address[160];
    snprintf(address, sizeof address, "--address=%s", s->busAddress);
    char* const argv[] = {(char*)"dbus-daemon",
                          (char*)"--session",
                          (char*)"--nofork",
                          (char*)"--nopidfile",
                          address,
                          (char*)"--print-address",
                          nullptr};
    s->bus = spawnAs(s, argv, pipeFds[1], nullptr);
    // With the parent's copy closed, a daemon that dies early gives end of file at once instead of
    // a full time-out.
    close(pipeFds[1]);
    char line[256];
    // The daemon prints its address when it is up; the arrival of the line is the signal, its text
    // is not used.
    bool up = s->bus > 0 && readLine(pipeFds[0], line, sizeof line, 20000);
    close(pipeFds[0]);
    return up;
}

bool startCompositor(SwaySession* s, SwayBackend backend) {
    // sway runs its exec lines once it is ready for clients: this one writes the socket's name.
    char config[512];
    // The rename within one folder is atomic, so the polling loop below cannot read a half-written
    // name.
    snprintf(config, sizeof config,
             "exec sh -c 'echo $WAYLAND_DISPLAY > %s/ready.tmp && mv %s/ready.tmp %s/ready'\n",
             s->dir, s->dir, s->dir);
    if (!writeFile(s, "config", config))
        return false;
    char configPath[128];
    snprintf(configPath, sizeof configPath, "%s/config", s->dir);
    snprintf(s->swaysock, sizeof s->swaysock, "%s/sway-ipc.sock", s->dir);
    const char* headless[] = {"WLR_RENDERER=pixman", "WLR_BACKENDS=headless",
                              "WLR_LIBINPUT_NO_DEVICES=1", nullptr};
    const char* x11[] = {"WLR_RENDERER=pixman", "WLR_BACKENDS=x11", nullptr};
    char* const argv[] = {(char*)"sway", (char*)"-c", configPath, nullptr};
    s->compositor = spawnAs(s, argv, -1, backend == kSwayX11 ? x11 : headless);
    if (s->compositor <= 0)
        return false;
    char ready[128];
    snprintf(ready, sizeof ready, "%s/ready", s->dir);
    int64_t end = childNowMs() + 20000;
    while (childNowMs() < end) {
        FILE* file = fopen(ready, "r");
        if (file != nullptr) {
            char name[64] = {};
            bool got = fgets(name, sizeof name, file) != nullptr;
            fclose(file);
            name[strcspn(name, "\n")] = 0;
            if (got && name[0] != 0) {
                // With "wayland-1" in the file this becomes <dir>/wayland-1. An absolute path lets
                // clients connect whatever their XDG_RUNTIME_DIR is.
                snprintf(s->waylandDisplay, sizeof s->waylandDisplay, "%s/%s", s->dir, name);
                return true;
            }
        }
        // sway has exited and is reaped here. Clearing the pid keeps a later stop from signalling
        // a number the system may have reused.
        if (waitpid(s->compositor, nullptr, WNOHANG) == s->compositor) {
            s->compositor = 0;
            return false;
        }
        childPauseMs(20);
    }
    return false;
}

} // namespace

bool sessionStart(SwaySession* s, SwayBackend backend, const char* x11Display) {
    *s = SwaySession{};
    snprintf(s->dir, sizeof s->dir, "/tmp/stylara-sway-XXXXXX");
    if (mkdtemp(s->dir) == nullptr)
        return false;
    s->uid = getuid() == 0 ? kNobody : getuid();
    s->gid = getuid() == 0 ? (gid_t)kNobody : getgid();
    if (getuid() == 0 && chown(s->dir, s->uid, s->gid) != 0)
        return false;
    chmod(s->dir, 0700);
    if (backend == kSwayX11 && x11Display != nullptr)
        snprintf(s->x11Display, sizeof s->x11Display, "%s", x11Display);
    // The bus comes first because sway and its children inherit its address. After a failure, the
    // pids and folder stay in the session for sessionStop to clean up.
    return startBus(s) && startCompositor(s, backend);
}

// Clients go before the servers they depend on: waybar, sway, then the bus. Clearing dir makes a
// second call skip the removal.
void sessionStop(SwaySession* s) {
    barStop(s);
    childEnd(&s->compositor, SIGTERM);
    childEnd(&s->bus, SIGTERM);
    if (s->dir[0] != 0) {
        char command[128];
        snprintf(command, sizeof command, "rm -rf '%s'", s->dir);
        if (system(command) != 0) {
        }
        s->dir[0] = 0;
    }
}

// Call after a successful sessionStart, since empty fields would be exported as they are. HOME,
// DISPLAY and the process's user stay unchanged.
void sessionUse(const SwaySession* s) {
    setenv("XDG_RUNTIME_DIR", s->dir, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("SWAYSOCK", s->swaysock, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", s->busAddress, 1);
    setenv("WAYLAND_DISPLAY", s->waylandDisplay, 1);
}

bool barStart(SwaySession* s) {
    const char config[] = "{\"layer\": \"top\", \"position\": \"top\", \"height\": 30,\n"
                          " \"modules-left\": [], \"modules-center\": [],\n"
                          " \"modules-right\": [\"tray\"],\n"
                          " \"tray\": {\"icon-size\": 16, \"spacing\": 4}}\n";
    const char style[] = "* { font-size: 12px; }\nwindow#waybar { background: #303030; }\n";
    if (!writeFile(s, "waybar.json", config) || !writeFile(s, "waybar.css", style))
        return false;
    char configPath[128], stylePath[128];
    snprintf(configPath, sizeof configPath, "%s/waybar.json", s->dir);
    snprintf(stylePath, sizeof stylePath, "%s/waybar.css", s->dir);
    char* const argv[] = {(char*)"waybar", (char*)"-c", configPath,
                          (char*)"-s",     stylePath,   nullptr};
    s->bar = spawnAs(s, argv, -1, nullptr);
    // A positive pid proves just the fork; a waybar that cannot run shows up as a failed wait for
    // the watcher's name.
    return s->bar > 0 &&
           sessionTool(s, "gdbus wait --session --timeout 20 org.kde.StatusNotifierWatcher") == 0;
}

void barStop(SwaySession* s) {
    childEnd(&s->bar, SIGTERM);
}

// The bus and waybar are left running.
void compositorKill(SwaySession* s) {
    childEnd(&s->compositor, SIGKILL);
}

// The pid is not recorded in the session, so the caller has to end and reap the process;
// sessionStop does not.
pid_t sessionSpawn(const SwaySession* s, char* const argv[]) {
    return spawnAs(s, argv, -1, nullptr);
}

int sessionToolOutput(const SwaySession* s, const char* command, char* output, int32_t size) {
    // Without output the write end stays -1, which spawnAs turns into /dev/null.
    int pipeFds[2] = {-1, -1};
    if (output != nullptr && pipe(pipeFds) != 0)
        return -1;
    char* const argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)command, nullptr};
    pid_t pid = spawnAs(s, argv, pipeFds[1], nullptr);
    int32_t length = 0;
    if (output != nullptr) {
        close(pipeFds[1]);
        int64_t end = childNowMs() + 20000;
        for (;;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            int64_t left = end - childNowMs();
            if (left <= 0 || poll(&p, 1, (int)left) <= 0)
                break;
            char chunk[512];
            ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            // Output beyond the buffer is still read but dropped, so the command does not block on
            // a full pipe: with size 4, "hello" is stored as "hel".
            for (ssize_t i = 0; i < got && length < size - 1; ++i)
                output[length++] = chunk[i];
        }
        output[length] = 0;
        close(pipeFds[0]);
    }
    return childToolStatus(pid);
}

int sessionTool(const SwaySession* s, const char* command) {
    return sessionToolOutput(s, command, nullptr, 0);
}
