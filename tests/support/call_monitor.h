// The method calls a tray host makes on the session bus, as dbus-monitor prints them into a file:
// for the end-to-end tests of the tray item in a desktop session (waybar, GNOME's extension).
//
//   CallMonitor calls;
//   callMonitorPrepare(&calls, session.dir, "\"type='method_call',interface='...'\"");
//   pid_t monitor = sessionSpawn(&session, calls.argv);   // the session's own way to start it
//   callMonitorWaitListening(&calls);
//   ... calledMoreThan(&calls, "Event", 0) ...
#pragma once

#include <stdint.h>

#include <string>

struct CallMonitor {
    std::string file;    // where dbus-monitor writes: <dir>/calls
    std::string command; // the shell command line that runs it
    char* argv[4];       // /bin/sh -c command, for the session's spawn function
};

// Fills the record for dbus-monitor on the session bus with these match rules (each one quoted
// for the shell, separated by blanks). Nothing is started.
void callMonitorPrepare(CallMonitor* monitor, const char* dir, const std::string& rules);
// Waits up to 20 s until the monitor is listening: it has printed its own NameAcquired.
void callMonitorWaitListening(const CallMonitor* monitor);
// How many times the calls so far hold this member ("member=<member>").
int32_t callCount(const CallMonitor* monitor, const char* member);
// Waits up to 20 s until the member was called more than `after` times.
bool calledMoreThan(const CallMonitor* monitor, const char* member, int32_t after);
