#include "gnome_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "file_text.h"
#include "status_item.h"

const char kAppIndicatorUuid[] = "ubuntu-appindicators@ubuntu.com";

namespace {

std::string pathIn(const GnomeSession* s, const char* name) {
    return std::string(s->dir) + "/" + name;
}

// The session's variables, in this process (its children inherit them).
void useSession(const GnomeSession* s) {
    // These values replace the process's own and are not put back by gnomeStop.
    setenv("HOME", s->dir, 1);
    setenv("XDG_RUNTIME_DIR", s->dir, 1);
    setenv("XDG_CONFIG_HOME", pathIn(s, "config").c_str(), 1);
    setenv("XDG_DATA_HOME", pathIn(s, "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", pathIn(s, "cache").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + pathIn(s, "bus")).c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + pathIn(s, "system-bus")).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1); // for the program; the shell is no client
    unsetenv("DISPLAY");
}

// A child in its own process group, stdout to outFd (or its log), stderr to <dir>/<log>.log.
pid_t spawn(const GnomeSession* s, char* const argv[], int outFd, const char* log) {
    // The parent returns at once with fork's result. A program that cannot be executed therefore
    // still yields a pid, and shows up later as exit status 127.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A group of its own keeps signals sent to the test's group, such as a terminal's Ctrl+C, from
    // reaching the child.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    int logFd = open(pathIn(s, log).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : logFd, 1);
    dup2(logFd >= 0 ? logFd : null, 2);
    // Runs after the dup2 calls, so only 0, 1 and 2 stay open. The child thus keeps no stray
    // copies of pipe ends or of the test's other descriptors.
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    if (chdir(s->dir) != 0)
        _exit(126);
    execvp(argv[0], argv);
    _exit(127);
}

// A bus daemon with the session configuration at <dir>/<name>, once it prints its address.
pid_t startBus(const GnomeSession* s, const char* name) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    // The socket path is the one useSession put into the environment, so the printed address need
    // not be parsed; its arrival alone shows that the bus is listening.
    std::string address = "--address=unix:path=" + pathIn(s, name);
    char* const argv[] = {(char*)"dbus-daemon",   (char*)"--session",       (char*)"--nofork",
                          (char*)address.c_str(), (char*)"--print-address", nullptr};
    std::string log = std::string(name) + ".log";
    pid_t pid = spawn(s, argv, pipeFds[1], log.c_str());
    close(pipeFds[1]);
    char line[256];
    ssize_t got = 0;
    int64_t until = childNowMs() + 20000;
    // Without O_NONBLOCK a silent daemon would hold read() past the deadline. Nothing yet (-1) and
    // end of file (0) are treated alike: pause 10 ms and try again, for at most 20 s.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while (got <= 0 && childNowMs() < until) {
        got = read(pipeFds[0], line, sizeof line);
        if (got <= 0)
            childPauseMs(10);
    }
    close(pipeFds[0]);
    if (got <= 0) {
        childEnd(&pid, SIGTERM);
        return 0;
    }
    return pid;
}

// The shell must find no logind: gnome-shell takes /run/systemd/seats for a sign of it, and
// mutter looks its session up in /run/systemd/sessions and users. Where that state is there
// (a machine with logind), the shell runs in a mount namespace of its own (a user namespace too
// when the test does not run as root) with a tmpfs over /run/systemd. The mount that holds
// /run/systemd (the nearest mount point at or above it) is first made private there: mounts on
// a shared mount would otherwise reach the machine's own namespace. unshare's own step for that
// (making / private) fails where / is no mount point, as in a chroot or some containers, so it
// is left out. Where no logind state is there (a chroot), the shell runs as it is.
const char kShellCommand[] = "unset WAYLAND_DISPLAY; exec gnome-shell --headless --wayland "
                             "--no-x11 --virtual-monitor 1280x800";
const char kHiddenLogindCommand[] =
    "holder=/run/systemd; "
    "until mountpoint -q \"$holder\"; do "
    "  [ \"$holder\" != / ] || { echo 'no mount point holds /run/systemd here:' "
    "    'its tmpfs could not be kept out of the outer namespace' >&2; exit 1; }; "
    "  holder=\"$(dirname \"$holder\")\"; "
    "done; "
    "mount --make-rprivate \"$holder\" && mount -t tmpfs tmpfs /run/systemd || exit 1; ";

// A folder with something in it (logind's folders are there, empty, wherever systemd's
// tmpfiles.d ran, as in a chroot where logind never ran).
bool filled(const char* path) {
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(folder))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    closedir(folder);
    return found;
}

bool logindStateThere() {
    return filled("/run/systemd/seats") || filled("/run/systemd/sessions") ||
           filled("/run/systemd/users");
}

pid_t spawnShell(const GnomeSession* s, const char* moreMonitors) {
    std::string shell = std::string(kShellCommand);
    for (const char* m = moreMonitors; *m != '\0'; ++m)
        if ((*m < '0' || *m > '9') && *m != 'x' && *m != ' ')
            return 0; // sizes only ("1024x768 800x600"): nothing else reaches the shell
    std::string sizes = moreMonitors;
    for (size_t at = 0; at < sizes.size();) {
        size_t end = sizes.find(' ', at);
        if (end == std::string::npos)
            end = sizes.size();
        if (end > at)
            shell += " --virtual-monitor " + sizes.substr(at, end - at);
        at = end + 1;
    }
    std::vector<std::string> words = gnomeWithoutLogind(shell);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return spawn(s, argv.data(), -1, "shell.log");
}

} // namespace

std::vector<std::string> gnomeWithoutLogind(const std::string& command) {
    if (!logindStateThere())
        return {"/bin/sh", "-c", command};
    return {"unshare",
            getuid() == 0 ? "-m" : "-rm",
            "--propagation",
            "unchanged",
            "/bin/sh",
            "-c",
            std::string(kHiddenLogindCommand) + command};
}

bool gnomeWatcherThere(const GnomeSession* s) {
    // The quotes are part of the search, so a longer name that merely begins like this one does
    // not match. A failed call gives no such text and counts as no watcher.
    return gnomeToolOutput(s, kListNamesCall).find("'org.kde.StatusNotifierWatcher'") !=
           std::string::npos;
}

bool gnomeAvailable() {
    return system("command -v gnome-shell >/dev/null && test -d "
                  "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com") == 0;
}

bool gnomeStart(GnomeSession* s) {
    return gnomeStartMonitors(s, "");
}

bool gnomeStartMonitors(GnomeSession* s, const char* moreMonitors) {
    *s = GnomeSession{};
    snprintf(s->dir, sizeof s->dir, "/tmp/stylara-gnome-XXXXXX");
    if (mkdtemp(s->dir) == nullptr)
        return false;
    useSession(s);
    s->bus = startBus(s, "bus");
    s->systemBus = startBus(s, "system-bus");
    if (s->bus == 0 || s->systemBus == 0)
        return false;
    // The extension on; the hot corner off (the remote pointer's moves start from that corner).
    if (gnomeTool(s, std::string("gsettings set org.gnome.shell enabled-extensions \"['") +
                         kAppIndicatorUuid + "']\"") != 0 ||
        gnomeTool(s, "gsettings set org.gnome.desktop.interface enable-hot-corners false") != 0)
        return false;
    s->shell = spawnShell(s, moreMonitors);
    if (s->shell <= 0)
        return false;
    int64_t until = childNowMs() + 60000;
    while (!gnomeWatcherThere(s) && childNowMs() < until) {
        int status = 0;
        if (childWait(s->shell, 0, &status))
            return false; // the shell ended
        childPauseMs(50);
    }
    return gnomeWatcherThere(s);
}

void gnomeKillShell(GnomeSession* s) {
    childEnd(&s->shell, SIGKILL);
}

void gnomeStop(GnomeSession* s) {
    // The shell goes before the buses it is connected to, and the folder last, since it holds
    // their sockets, logs and working directory.
    childEnd(&s->shell, SIGTERM);
    childEnd(&s->systemBus, SIGTERM);
    childEnd(&s->bus, SIGTERM); // dconf-service, started by the bus, ends with it
    // The path is empty when no start was made, for example in a skipped test, and after an
    // earlier stop.
    if (s->dir[0] != 0) {
        std::string command = std::string("rm -rf '") + s->dir + "'";
        int removed = system(command.c_str());
        (void)removed;
    }
    *s = GnomeSession{};
}

std::string gnomeShellLog(const GnomeSession* s) {
    return fileText(pathIn(s, "shell.log"));
}

// The text is run by /bin/sh, so callers must quote it for the shell. Its output is appended to
// tools.log.
int gnomeTool(const GnomeSession* s, const std::string& command) {
    char* const argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)command.c_str(), nullptr};
    return childToolStatus(spawn(s, argv, -1, "tools.log"));
}

std::string gnomeToolOutput(const GnomeSession* s, const std::string& command) {
    std::string file = pathIn(s, "tool.out");
    // The redirection is added at the end of the text, so for "a; b" only b's output would be
    // captured. A command that exits with a nonzero status still has its output returned; only -1
    // gives "". Each call overwrites the same tool.out.
    if (gnomeTool(s, command + " > '" + file + "'") < 0)
        return "";
    return fileText(file);
}

pid_t gnomeSpawn(const GnomeSession* s, char* const argv[]) {
    // The log is named after the last path component: "/usr/bin/foo" and "foo" both log to
    // foo.log, and repeated starts append to it.
    const char* base = strrchr(argv[0], '/');
    std::string log = std::string(base != nullptr ? base + 1 : argv[0]) + ".log";
    return spawn(s, argv, -1, log.c_str());
}
