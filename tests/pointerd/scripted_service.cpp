// The pointer service's loop with a scripted seat and a recording device (see scripted_service.h).
#include "scripted_service.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "pointerd/protocol.h"

namespace {

// Scripts the pointer service's seat and devices so that a test can drive its loop turn by turn in
// one process. The seat functions answer from gAllowed and gPeers; the device functions append
// lines to gRecorded, while gLive counts the slots in use. A pipe plays the session monitor: the
// loop gets the read end and the test writes to the other. This state is global, so one service
// runs at a time, between scriptedServiceStart and scriptedServiceStop.
std::set<uint32_t> gAllowed;
std::vector<uint32_t> gPeers;
std::vector<std::string> gRecorded;
int32_t gLive = 0;
int gMonitorRead = -1;

struct RecordedDevice {
    bool used;
    uint32_t width, height;
};
RecordedDevice gDevices[kPointerdMaxClients];

bool peerUid(int, uint32_t* uid) {
    *uid = 1000;
    // Each call takes one uid off the queue, whatever the descriptor: with only 1002 queued, the
    // first call gives 1002 and the next 1000.
    if (!gPeers.empty()) {
        *uid = gPeers.front();
        gPeers.erase(gPeers.begin());
    }
    return true;
}

bool allowed(uint32_t uid) {
    return gAllowed.count(uid) != 0;
}

int monitorOpen() {
    return gMonitorRead;
}

void monitorFlush() {
    char bytes[64];
    // Both pipe ends are non-blocking, so the read fails once the pipe is empty and ends the loop;
    // a blocking read would hang here, as the write end stays open.
    while (read(gMonitorRead, bytes, sizeof bytes) > 0) {
    }
}

// scriptedServiceStop closes the read end itself; closing it here too would close the same
// descriptor twice.
void monitorClose() {}

void* make(uint32_t width, uint32_t height) {
    for (RecordedDevice& device : gDevices)
        if (!device.used) {
            device = RecordedDevice{true, width, height};
            ++gLive;
            gRecorded.push_back("make " + std::to_string(width) + "x" + std::to_string(height));
            return &device;
        }
    return nullptr;
}

void place(void*, uint32_t x, uint32_t y) {
    gRecorded.push_back("place " + std::to_string(x) + " " + std::to_string(y));
}

void button(void*, uint32_t which, bool down) {
    gRecorded.push_back("button " + std::to_string(which) + " " + (down ? "1" : "0"));
}

void removeDevice(void* handle) {
    RecordedDevice* device = (RecordedDevice*)handle;
    // The size is read before the slot is cleared, which also frees the slot for the next make.
    gRecorded.push_back("remove " + std::to_string(device->width) + "x" +
                        std::to_string(device->height));
    *device = RecordedDevice{};
    --gLive;
}

} // namespace

const PointerdSeat kScriptedSeat = {peerUid, allowed, monitorOpen, monitorFlush, monitorClose};
const PointerdDevices kRecordingDevices = {make, place, button, removeDevice};

std::set<uint32_t>& scriptedAllowed() {
    return gAllowed;
}

std::vector<uint32_t>& scriptedPeers() {
    return gPeers;
}

std::vector<std::string>& recordedDevice() {
    return gRecorded;
}

int32_t recordedLiveDevices() {
    return gLive;
}

PointerdConfig scriptedConfig() {
    PointerdConfig config = pointerdDefaultConfig();
    config.seat = &kScriptedSeat;
    config.devices = &kRecordingDevices;
    config.idleExitMs = -1;
    return config;
}

bool scriptedServiceStart(ScriptedService* service, const PointerdConfig& config) {
    gAllowed = {1000};
    gPeers.clear();
    gRecorded.clear();
    gLive = 0;
    for (RecordedDevice& device : gDevices)
        device = RecordedDevice{};
    // A service started again keeps its folder and socket path, as systemd's does.
    if (!service->folder.empty()) {
        // scriptedServiceStop removes the folder but leaves its name in the service, so it is made
        // anew; if it still exists, the start fails.
        if (mkdir(service->folder.c_str(), 0700) != 0)
            return false;
    } else {
        char folder[] = "/tmp/stylara-pointerd-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return false;
        service->folder = folder;
    }
    service->path = service->folder + "/pointer.socket";
    service->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, service->path.c_str(), sizeof address.sun_path - 1);
    if (service->listenFd < 0 ||
        bind(service->listenFd, (const sockaddr*)&address, sizeof address) != 0 ||
        listen(service->listenFd, 64) != 0)
        return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    gMonitorRead = pipeFds[0];
    service->monitorWrite = pipeFds[1];
    // monitorOpen hands out gMonitorRead, so the pipe must exist before the loop starts.
    pointerdStart(config, service->listenFd);
    return true;
}

void scriptedServiceStop(ScriptedService* service) {
    pointerdStop();
    close(service->listenFd);
    close(gMonitorRead);
    close(service->monitorWrite);
    gMonitorRead = -1;
    // rmdir takes only an empty folder, so the socket goes first.
    unlink(service->path.c_str());
    rmdir(service->folder.c_str());
}

void scriptedServiceSettle(int32_t turns) {
    for (int32_t i = 0; i < turns; ++i)
        pointerdStep(5);
}

void scriptedSeatChanged(ScriptedService* service) {
    char byte = 1;
    if (write(service->monitorWrite, &byte, 1) != 1)
        abort();
}

int scriptedConnect(const ScriptedService& service) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, service.path.c_str(), sizeof address.sun_path - 1);
    // A connect succeeds once the connection is queued on the listener, so the loop must still run
    // before the service has accepted it.
    if (fd >= 0 && connect(fd, (const sockaddr*)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool scriptedSend(int fd, const void* bytes, size_t length) {
    // MSG_NOSIGNAL makes a send to a closed connection return false instead of raising a SIGPIPE
    // that would end the test process; a full queue gives false too.
    return send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)length;
}

bool scriptedSendRecord(int fd, uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
    uint8_t record[kPointerRecordSize];
    pointerEncode(record, (PointerRecordType)type, a, b, c);
    return scriptedSend(fd, record, sizeof record);
}

bool scriptedClosedByService(int fd) {
    char byte;
    // End of file reads as 0; an open connection with nothing waiting gives -1, and a waiting
    // message gives 1 and is consumed.
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}
