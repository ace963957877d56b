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
// Sends the signal, waits up to 5 s, then SIGKILL and waits again; *pid = 0. Nothing when *pid
// is 0 or less.
void childEnd(pid_t* pid, int signal);
