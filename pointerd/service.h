// The pointer service's socket loop and its two seams: who may connect (the seat check) and what
// makes the devices. Each seam is one constant table chosen at run time: the service's main takes
// the logind seat and the uinput devices, the tests a scripted seat and a recording device.
#pragma once

#include <stdint.h>
#include <sys/types.h>

struct PointerdSeat {
    // The uid of the peer of a connected socket (SO_PEERCRED); false if it cannot be read.
    bool (*peerUid)(int fd, uint32_t* uid);
    // True when uid has an active, local session on a seat.
    bool (*allowed)(uint32_t uid);
    // A file that becomes readable when sessions or seats change (-1: none), and its drain.
    int (*monitorOpen)();
    void (*monitorFlush)();
    void (*monitorClose)();
};

struct PointerdDevices {
    // A device for a box of width x height pixels: a handle, or nullptr when it cannot be made.
    void* (*make)(uint32_t width, uint32_t height);
    void (*place)(void* device, uint32_t x, uint32_t y);
    void (*button)(void* device, uint32_t which, bool down);
    void (*remove)(void* device);
};

extern const PointerdSeat kLogindSeat;       // seat.cpp
extern const PointerdDevices kUinputDevices; // device.cpp

constexpr int32_t kPointerdMaxClients = 32; // the total cap; the loop's fixed table

struct PointerdConfig {
    const PointerdSeat* seat;
    const PointerdDevices* devices;
    int32_t perUid;         // connections of one uid at once
    int32_t total;          // all connections at once (at most kPointerdMaxClients)
    int32_t helloTimeoutMs; // a connection that sends no hello in this time is closed
    int32_t idleExitMs;     // without connections for this long the service ends (-1: never)
    int32_t recordsPerTurn; // records read from one connection before the others get a turn
};

// The defaults of the installed service.
PointerdConfig pointerdDefaultConfig();

// Serves `listenFd` (a listening SOCK_SEQPACKET Unix socket) until idle for config.idleExitMs:
// one poll turn per call. pointerdStep returns false once the service should end.
void pointerdStart(const PointerdConfig& config, int listenFd);
bool pointerdStep(int32_t timeoutMs);
void pointerdStop(); // closes every connection and removes every device (not the listener)
int32_t pointerdConnections();
