// The Wayland desktop's connection to the pointer service (records of pointerd/protocol.h on a
// SOCK_SEQPACKET socket). Nothing here waits: the socket is non-blocking, a connection to a Unix
// socket completes at once or fails, and a record the service has no room for is dropped. A
// connection that failed or broke is tried again at the next record, at most once a second, so a
// service that systemd starts again gets the pointer back.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/wayland/wayland_state.h"
#include "pointerd/protocol.h"

namespace {

constexpr int64_t kRetryMs = 1000;

struct ServiceLink {
    int fd; // -1 while not connected
    bool wanted;
    uint32_t width; // the box of the hello
    uint32_t height;
    bool tried; // a connection was tried, at triedMs
    int64_t triedMs;
};

ServiceLink gLink = {-1, false, 0, 0, false, 0};

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void disconnect() {
    if (gLink.fd >= 0)
        close(gLink.fd);
    gLink.fd = -1;
}

// Sends one record; false when the connection is gone (a full socket only drops the record).
bool sendRecord(const uint8_t record[kPointerRecordSize]) {
    ssize_t sent = send(gLink.fd, record, kPointerRecordSize, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == kPointerRecordSize)
        return true;
    return sent < 0 && (errno == EAGAIN || errno == EINTR);
}

// A new connection and its hello, unless one was tried less than a second ago.
bool connectNow() {
    int64_t now = nowMs();
    if (gLink.tried && now - gLink.triedMs < kRetryMs)
        return false;
    gLink.tried = true;
    gLink.triedMs = now;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char* path = pointerLinkPath();
    if (strlen(path) >= sizeof address.sun_path)
        return false;
    strcpy(address.sun_path, path);
    gLink.fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (gLink.fd < 0)
        return false;
    uint8_t hello[kPointerRecordSize];
    pointerEncode(hello, kPointerHello, kPointerProtocolVersion, gLink.width, gLink.height);
    if (connect(gLink.fd, (const sockaddr*)&address, sizeof address) != 0 || !sendRecord(hello)) {
        disconnect();
        return false;
    }
    return true;
}

void deliver(const uint8_t record[kPointerRecordSize]) {
    if (!gLink.wanted)
        return;
    if (gLink.fd >= 0 && sendRecord(record))
        return;
    // Gone (the service ended, or refused us): once more on a new connection, if one may be tried.
    disconnect();
    if (connectNow() && !sendRecord(record))
        disconnect();
}

} // namespace

const char* pointerLinkPath() {
    const char* path = getenv("STYLARA_POINTER_SOCKET");
    return path != nullptr && path[0] != 0 ? path : kPointerSocketPath;
}

bool pointerLinkUse(uint32_t width, uint32_t height) {
    disconnect();
    gLink.wanted = true;
    gLink.width = width;
    gLink.height = height;
    gLink.tried = false; // a new box may connect at once
    return connectNow();
}

void pointerLinkPlace(uint32_t x, uint32_t y) {
    uint8_t record[kPointerRecordSize];
    pointerEncode(record, kPointerPlace, x, y, 0);
    deliver(record);
}

void pointerLinkButton(uint32_t which, bool down) {
    uint8_t record[kPointerRecordSize];
    pointerEncode(record, kPointerButtonRecord, which, down ? 1 : 0, 0);
    deliver(record);
}

void pointerLinkRelease() {
    disconnect();
    gLink = ServiceLink{-1, false, 0, 0, false, 0};
}

bool pointerLinkConnected() {
    return gLink.fd >= 0;
}
