/*
 * Builds the shell command that sends dbus-monitor's output to a file, then polls that file's text
 * to learn when the monitor listens and which calls it saw. The record must be filled before its
 * argv is used, and the counts come from rereading the whole file each time.
 */
#include "call_monitor.h"

#include "child_process.h"
#include "file_text.h"

void callMonitorPrepare(CallMonitor* monitor, const char* dir, const std::string& rules) {
    monitor->file = std::string(dir) + "/calls";
    // With exec the shell becomes dbus-monitor, so the pid the test holds is the monitor's own and
    // a signal reaches it directly.
    monitor->command = "exec dbus-monitor --session " + rules + " > '" + monitor->file + "'";
    monitor->argv[0] = (char*)"/bin/sh";
    monitor->argv[1] = (char*)"-c";
    // Points into monitor->command, so the string must stay unchanged and the record in place
    // while argv is in use.
    monitor->argv[2] = (char*)monitor->command.c_str();
    monitor->argv[3] = nullptr;
}

void callMonitorWaitListening(const CallMonitor* monitor) {
    int64_t until = childNowMs() + 20000;
    // Reaching the limit ends the wait silently; the caller gets no sign of it.
    while (fileText(monitor->file).find("NameAcquired") == std::string::npos &&
           childNowMs() < until)
        childPauseMs(20);
}

int32_t callCount(const CallMonitor* monitor, const char* member) {
    std::string text = fileText(monitor->file), wanted = std::string("member=") + member;
    int32_t count = 0;
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++count;
    return count;
}

bool calledMoreThan(const CallMonitor* monitor, const char* member, int32_t after) {
    int64_t until = childNowMs() + 20000;
    while (childNowMs() < until) {
        if (callCount(monitor, member) > after)
            return true;
        childPauseMs(20);
    }
    return false;
}
