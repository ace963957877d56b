/*
 * Polls child processes with a non-blocking waitpid against a deadline on the monotonic clock, so
 * a hanging child cannot block a test for good. The waits with a limit all go through reap(), and
 * the functions that end a child build on them: signal, bounded wait, SIGKILL, second bounded
 * wait.
 */
#include "child_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

int64_t childNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void childPauseMs(int64_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into wait, so an
    // interrupted pause continues instead of starting over.
    timespec wait{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

namespace {

enum class Reaped { Ended, NotOurs, Running };

Reaped reap(pid_t pid, int64_t limitMs, int* status) {
    int64_t end = childNowMs() + limitMs;
    for (;;) {
        // WNOHANG gives 0 while the child runs. Polling comes before the deadline check, so a
        // limit of 0 still looks once.
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return Reaped::Ended;
        if (done < 0 && errno != EINTR)
            return Reaped::NotOurs;
        if (childNowMs() >= end)
            return Reaped::Running;
        childPauseMs(10);
    }
}

} // namespace

bool childWait(pid_t pid, int64_t limitMs, int* status) {
    return reap(pid, limitMs, status) != Reaped::Running;
}

int childExitCode(pid_t* pid, int64_t limitMs) {
    int status = 0;
    if (*pid <= 0 || reap(*pid, limitMs, &status) != Reaped::Ended)
        return -1;
    *pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool childRunning(pid_t pid) {
    // A child found ended here is reaped by this call and its status dropped, so a later
    // childExitCode gives -1.
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

void childEnd(pid_t* pid, int signal) {
    if (*pid <= 0)
        return;
    kill(*pid, signal);
    int status = 0;
    if (!childWait(*pid, 5000, &status)) {
        kill(*pid, SIGKILL);
        childWait(*pid, 5000, &status);
    }
    *pid = 0;
}

int childToolStatus(pid_t pid) {
    if (pid < 0)
        return -1;
    int status = 0;
    if (!childWait(pid, 20000, &status)) {
        // The negative pid addresses the process group, so helpers the tool started in it die too.
        kill(-pid, SIGKILL);
        childWait(pid, 5000, &status);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
