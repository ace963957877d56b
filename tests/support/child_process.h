// Waiting for and ending the processes a test started, with bounded waits on the monotonic clock.
// Shared by the session helpers (xvfb_session, sway_session).
#pragma once

#include <stdint.h>
#include <sys/types.h>

// Milliseconds on the monotonic clock.
int64_t childNowMs();
// Pauses ms milliseconds, resuming after a signal.
void childPauseMs(int64_t ms);
// Waits up to limitMs for the child to end; true when it did (or is no child of ours), its wait
// status in *status.
bool childWait(pid_t pid, int64_t limitMs, int* status);
// Waits up to limitMs for the child to end; its exit code, or -1 when it was killed by a signal,
// is still running, or is no child of ours. *pid = 0 once it has been reaped (a child still
// running keeps its pid, for the caller to end).
int childExitCode(pid_t* pid, int64_t limitMs);
// Whether the child is still running (not ended, not reaped); false when pid is 0 or less.
bool childRunning(pid_t pid);
// Sends the signal, waits up to 5 s, then SIGKILL and waits again; *pid = 0. Nothing when *pid
// is 0 or less.
void childEnd(pid_t* pid, int signal);

// For a tool started in a process group of its own: waits up to 20 s for it and returns its exit
// code; -1 when pid is negative, when it was killed by a signal, or when it took too long (its
// whole group is then killed).
int childToolStatus(pid_t pid);
