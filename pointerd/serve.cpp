// The socket loop: one poll over the listener, the seat monitor and every connection; nothing in
// it waits on one client (every socket non-blocking, a client's turn bounded). A refusal or a bad
// record is one journal line (stderr with sd-daemon's level prefix) and the connection closed.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <time.h>
#include <unistd.h>

#include "pointerd/record.h"
#include "pointerd/service.h"

namespace {

struct Client {
    int fd; // -1: a free slot
    uint32_t uid;
    void* device;
    PointerLinkState link;
    int64_t acceptedMs;
};

// A refused uid and when its refusal was last written to the journal: a program that is
// refused tries again every second while its pen moves, and one line a minute per uid tells
// as much.
struct Refusal {
    uint32_t uid;
    int64_t loggedMs;
    bool used;
};
constexpr int32_t kRefusalsKept = 8;
constexpr int64_t kRefusalQuietMs = 60000;

// Everything the loop holds; pointerdStart resets it.
struct Loop {
    PointerdConfig config;
    int listenFd;
    int monitorFd;
    Client clients[kPointerdMaxClients];
    int64_t idleSinceMs; // when the last connection ended (or the loop started)
    Refusal refusals[kRefusalsKept];
    int32_t nextRefusal; // the slot a new uid takes, round the table
};

Loop gLoop = {};

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int32_t countOf(uint32_t uid, bool anyUid) {
    int32_t count = 0;
    for (const Client& client : gLoop.clients)
        if (client.fd >= 0 && (anyUid || client.uid == uid))
            ++count;
    return count;
}

void closeClient(Client* client) {
    if (client->device != nullptr)
        gLoop.config.devices->remove(client->device);
    close(client->fd);
    *client = Client{-1, 0, nullptr, {}, 0};
    if (countOf(0, true) == 0)
        gLoop.idleSinceMs = nowMs();
}

// True when a refusal of this uid is to be written (none in the last minute).
bool refusalToLog(uint32_t uid) {
    int64_t now = nowMs();
    for (Refusal& refusal : gLoop.refusals)
        if (refusal.used && refusal.uid == uid) {
            if (now - refusal.loggedMs < kRefusalQuietMs)
                return false;
            refusal.loggedMs = now;
            return true;
        }
    gLoop.refusals[gLoop.nextRefusal] = Refusal{uid, now, true};
    gLoop.nextRefusal = (gLoop.nextRefusal + 1) % kRefusalsKept;
    return true;
}

void acceptOne() {
    int fd = accept4(gLoop.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    uint32_t uid = 0;
    if (!gLoop.config.seat->peerUid(fd, &uid)) {
        fprintf(stderr, SD_WARNING "refused a connection: no peer credentials\n");
        close(fd);
        return;
    }
    const char* refusal = nullptr;
    if (!gLoop.config.seat->allowed(uid))
        refusal = "no active local session on a seat";
    else if (countOf(uid, false) >= gLoop.config.perUid)
        refusal = "too many connections of this user";
    else if (countOf(0, true) >= gLoop.config.total)
        refusal = "too many connections";
    Client* slot = nullptr;
    for (Client& client : gLoop.clients)
        if (slot == nullptr && client.fd < 0)
            slot = &client;
    if (refusal == nullptr && slot == nullptr)
        refusal = "too many connections";
    if (refusal != nullptr) {
        if (refusalToLog(uid))
            fprintf(stderr, SD_WARNING "refused uid %u: %s (logged once a minute for one uid)\n",
                    (unsigned)uid, refusal);
        close(fd);
        return;
    }
    *slot = Client{fd, uid, nullptr, {}, nowMs()};
}

// Reads this client's waiting records, up to the turn's bound; false once it was closed.
bool serveClient(Client* client) {
    const PointerdDevices* devices = gLoop.config.devices;
    for (int32_t i = 0; i < gLoop.config.recordsPerTurn; ++i) {
        uint8_t bytes[kPointerRecordSize + 1];
        // MSG_TRUNC: the message's whole length comes back, so a long one is seen as long.
        ssize_t length = recv(client->fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (length <= 0) {
            closeClient(client); // the client hung up (or the socket failed)
            return false;
        }
        // A message longer than the buffer is judged on its length alone.
        PointerRecord record{};
        PointerVerdict verdict = pointerReadRecord(bytes, (size_t)length, &client->link, &record);
        if (verdict == kVerdictHello) {
            if (client->device != nullptr)
                devices->remove(client->device);
            client->device = devices->make(record.a, record.b);
            if (client->device == nullptr) {
                fprintf(stderr, SD_ERR "uid %u: the device for %ux%u cannot be made; closed\n",
                        (unsigned)client->uid, (unsigned)record.a, (unsigned)record.b);
                closeClient(client);
                return false;
            }
        } else if (verdict == kVerdictPlace) {
            devices->place(client->device, record.a, record.b);
        } else if (verdict == kVerdictButton) {
            devices->button(client->device, record.a, record.b == 1);
        } else {
            fprintf(stderr, SD_WARNING "uid %u: %s; closed\n", (unsigned)client->uid,
                    pointerVerdictName(verdict));
            closeClient(client);
            return false;
        }
    }
    return true;
}

// After a change of sessions: whoever lost the seat loses the connection.
void checkSeats() {
    gLoop.config.seat->monitorFlush();
    for (Client& client : gLoop.clients)
        if (client.fd >= 0 && !gLoop.config.seat->allowed(client.uid)) {
            fprintf(stderr, SD_NOTICE "uid %u: no longer active on a seat; closed\n",
                    (unsigned)client.uid);
            closeClient(&client);
        }
}

} // namespace

PointerdConfig pointerdDefaultConfig() {
    PointerdConfig config{};
    config.seat = &kLogindSeat;
    config.devices = &kUinputDevices;
    config.perUid = 4;
    config.total = 16;
    config.helloTimeoutMs = 5000;
    config.idleExitMs = 30000;
    config.recordsPerTurn = 64;
    return config;
}

void pointerdStart(const PointerdConfig& config, int listenFd) {
    gLoop = Loop{};
    gLoop.config = config;
    if (gLoop.config.total > kPointerdMaxClients)
        gLoop.config.total = kPointerdMaxClients;
    gLoop.listenFd = listenFd;
    for (Client& client : gLoop.clients)
        client = Client{-1, 0, nullptr, {}, 0};
    gLoop.monitorFd = config.seat->monitorOpen();
    gLoop.idleSinceMs = nowMs();
}

bool pointerdStep(int32_t timeoutMs) {
    int64_t now = nowMs();
    // Silent connections end after their time for a hello.
    for (Client& client : gLoop.clients)
        if (client.fd >= 0 && !client.link.greeted &&
            now - client.acceptedMs >= gLoop.config.helloTimeoutMs) {
            fprintf(stderr, SD_WARNING "uid %u: no hello in time; closed\n", (unsigned)client.uid);
            closeClient(&client);
        }
    int32_t open = countOf(0, true);
    if (open == 0 && gLoop.config.idleExitMs >= 0 &&
        now - gLoop.idleSinceMs >= gLoop.config.idleExitMs)
        return false;

    // The wait ends at the next hello deadline or the idle end, whichever comes first.
    int64_t wait = timeoutMs;
    for (const Client& client : gLoop.clients)
        if (client.fd >= 0 && !client.link.greeted) {
            int64_t left = client.acceptedMs + gLoop.config.helloTimeoutMs - now;
            wait = wait < 0 || left < wait ? left : wait;
        }
    if (open == 0 && gLoop.config.idleExitMs >= 0) {
        int64_t left = gLoop.idleSinceMs + gLoop.config.idleExitMs - now;
        wait = wait < 0 || left < wait ? left : wait;
    }
    if (wait < 0 && timeoutMs >= 0)
        wait = 0;

    pollfd fds[kPointerdMaxClients + 2];
    Client* owners[kPointerdMaxClients + 2] = {};
    int32_t count = 0;
    fds[count++] = pollfd{gLoop.listenFd, POLLIN, 0};
    int32_t monitorAt = -1;
    if (gLoop.monitorFd >= 0) {
        monitorAt = count;
        fds[count++] = pollfd{gLoop.monitorFd, POLLIN, 0};
    }
    for (Client& client : gLoop.clients)
        if (client.fd >= 0) {
            owners[count] = &client;
            fds[count++] = pollfd{client.fd, POLLIN, 0};
        }
    int ready = poll(fds, (nfds_t)count, (int)wait);
    if (ready <= 0)
        return true;
    if (monitorAt >= 0 && fds[monitorAt].revents != 0)
        checkSeats();
    for (int32_t i = 0; i < count; ++i)
        if (owners[i] != nullptr && owners[i]->fd == fds[i].fd && fds[i].revents != 0)
            serveClient(owners[i]);
    if (fds[0].revents & POLLIN)
        acceptOne();
    return true;
}

void pointerdStop() {
    for (Client& client : gLoop.clients)
        if (client.fd >= 0)
            closeClient(&client);
    if (gLoop.monitorFd >= 0)
        gLoop.config.seat->monitorClose();
    gLoop.monitorFd = -1;
}

int32_t pointerdConnections() {
    return countOf(0, true);
}
