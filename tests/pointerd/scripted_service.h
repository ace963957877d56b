// The pointer service's loop on a socket of the test's own, with its two seams scripted: a seat
// that answers from a set of uids (and hands out the peers' uids from a queue, since every test
// connection comes from this process), and a device that records its calls as lines.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "pointerd/service.h"

struct ScriptedService {
    std::string folder; // a fresh temporary folder (kept when started again)
    std::string path;   // its socket
    int listenFd;
    int monitorWrite; // written to announce a change of sessions
};

extern const PointerdSeat kScriptedSeat;
extern const PointerdDevices kRecordingDevices;

// The scripted answers and the record of device calls ("make 800x600", "place 4 8",
// "button 0 1", "remove 800x600"); reset by scriptedServiceStart.
std::set<uint32_t>& scriptedAllowed();
std::vector<uint32_t>& scriptedPeers(); // uids of the next connections, in order (else 1000)
std::vector<std::string>& recordedDevice();
int32_t recordedLiveDevices();

// A config with the scripted seams and short times, for the loop on a fresh socket.
PointerdConfig scriptedConfig();
bool scriptedServiceStart(ScriptedService* service, const PointerdConfig& config);
void scriptedServiceStop(ScriptedService* service);
// Runs the loop a few short turns, until nothing more is waiting.
void scriptedServiceSettle(int32_t turns = 8);
// Announces a change of sessions to the loop (the seat monitor's file becomes readable).
void scriptedSeatChanged(ScriptedService* service);

// A client: a non-blocking SOCK_SEQPACKET connection to the service's socket (-1 on failure).
int scriptedConnect(const ScriptedService& service);
bool scriptedSend(int fd, const void* bytes, size_t length);
bool scriptedSendRecord(int fd, uint8_t type, uint32_t a, uint32_t b, uint32_t c);
// True when the service closed this connection (end of file with nothing left to read).
bool scriptedClosedByService(int fd);
