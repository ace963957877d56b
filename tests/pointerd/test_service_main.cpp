// pointerd_test_service [--record] SOCKET: the pointer service's loop on a socket of a test's own
// (made here, mode 0666), taking every peer (no logind: the seat seam answers yes) and never
// ending when idle; its devices the real uinput ones, or with --record none, each call printed
// on standard output instead ("make WxH", "place X Y", "button WHICH DOWN", "remove"). For the
// tests that run the program against the service: the VM guest's latency case (as root, real
// uinput) and the Wayland session test (recorded). Ends on SIGTERM or SIGINT.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "pointerd/service.h"

namespace {

volatile sig_atomic_t gEnd = 0;
int gRecorded = 0; // the recording device's one handle

void onSignal(int) {
    gEnd = 1;
}

bool peerUid(int fd, uint32_t* uid) {
    return kLogindSeat.peerUid(fd, uid);
}
bool anyone(uint32_t) {
    return true;
}
int noMonitor() {
    return -1;
}
void nothing() {}

const PointerdSeat kAnyoneSeat = {peerUid, anyone, noMonitor, nothing, nothing};

void* recordMake(uint32_t width, uint32_t height) {
    printf("make %ux%u\n", (unsigned)width, (unsigned)height);
    fflush(stdout);
    return &gRecorded;
}
void recordPlace(void*, uint32_t x, uint32_t y) {
    printf("place %u %u\n", (unsigned)x, (unsigned)y);
    fflush(stdout);
}
void recordButton(void*, uint32_t which, bool down) {
    printf("button %u %d\n", (unsigned)which, down ? 1 : 0);
    fflush(stdout);
}
void recordRemove(void*) {
    printf("remove\n");
    fflush(stdout);
}

const PointerdDevices kPrintedDevices = {recordMake, recordPlace, recordButton, recordRemove};

} // namespace

int main(int argc, char** argv) {
    bool record = argc == 3 && strcmp(argv[1], "--record") == 0;
    if (argc != 2 && !record) {
        fprintf(stderr, "usage: pointerd_test_service [--record] SOCKET\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return 2;
    strcpy(address.sun_path, path);
    unlink(path);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, (const sockaddr*)&address, sizeof address) != 0 ||
        chmod(path, 0666) != 0 || listen(listener, 16) != 0) {
        perror(path);
        return 1;
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    PointerdConfig config = pointerdDefaultConfig();
    config.seat = &kAnyoneSeat;
    config.devices = record ? &kPrintedDevices : &kUinputDevices;
    config.idleExitMs = -1;
    pointerdStart(config, listener);
    while (!gEnd)
        pointerdStep(200);
    pointerdStop();
    close(listener);
    unlink(path);
    return 0;
}
