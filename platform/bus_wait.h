// Waiting on an sd-bus connection in a poll loop of one's own (a desktop's service thread):
// what to poll for, how long at most, and serving what came once poll returns. Each takes the
// connection or nullptr (no bus: nothing to wait for).
#pragma once

#include <stdint.h>
#include <systemd/sd-bus.h>

int busWaitFd(sd_bus* bus); // -1 without a bus
short busWaitEvents(sd_bus* bus);
int64_t busWaitTimeoutMs(sd_bus* bus); // -1 when nothing is due; at most a minute
// Every waiting call, reply and signal; false when the connection broke (the caller drops it).
bool busServeWaiting(sd_bus* bus);
