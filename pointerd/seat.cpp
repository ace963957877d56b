// Who may connect: the peer's uid from the socket (SO_PEERCRED), and logind's word that the uid has
// an active user session that is local (not remote) and sits on seat0. sd_login_monitor wakes the
// loop when sessions or seats change, so a user who leaves the seat (another user's session becomes
// the active one, a logout) loses the connection.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <systemd/sd-login.h>

#include "pointerd/service.h"

namespace {

sd_login_monitor* gMonitor = nullptr;

bool peerUid(int fd, uint32_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    *uid = (uint32_t)credentials.uid;
    return true;
}

// The device a connection gets joins seat0, the seat udev gives every input device without a
// seat of its own; so only a user's session on seat0 counts (a user at another seat of a
// multi-seat machine would otherwise move seat0's pointer), and only a user's session, not a
// greeter's.
bool sessionCounts(const char* session) {
    if (sd_session_is_active(session) <= 0 || sd_session_is_remote(session) != 0)
        return false;
    char* seat = nullptr;
    char* type = nullptr;
    bool counts = sd_session_get_seat(session, &seat) >= 0 && seat != nullptr &&
                  strcmp(seat, "seat0") == 0 && sd_session_get_class(session, &type) >= 0 &&
                  type != nullptr && strcmp(type, "user") == 0;
    free(seat);
    free(type);
    return counts;
}

bool allowed(uint32_t uid) {
    char** sessions = nullptr;
    int count = sd_uid_get_sessions((uid_t)uid, 1, &sessions); // active sessions only
    bool found = false;
    for (int i = 0; i < count && sessions != nullptr; ++i) {
        if (!found && sessionCounts(sessions[i]))
            found = true;
        free(sessions[i]);
    }
    free(sessions);
    return found;
}

int monitorOpen() {
    if (sd_login_monitor_new(nullptr, &gMonitor) < 0) {
        gMonitor = nullptr;
        return -1;
    }
    return sd_login_monitor_get_fd(gMonitor);
}

void monitorFlush() {
    if (gMonitor != nullptr)
        sd_login_monitor_flush(gMonitor);
}

void monitorClose() {
    if (gMonitor != nullptr)
        sd_login_monitor_unref(gMonitor);
    gMonitor = nullptr;
}

} // namespace

const PointerdSeat kLogindSeat = {peerUid, allowed, monitorOpen, monitorFlush, monitorClose};
