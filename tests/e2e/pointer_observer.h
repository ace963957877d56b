// A second X client that watches what reaches the X server: every pointer position after a
// motion, and every button press and release, whoever made them (XI2 raw events on the root, for
// all master devices, so XTest's fake events are seen wherever the pointer is).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct PointerObserver;

// Connects to $DISPLAY and starts watching; null when that is not possible.
PointerObserver* observerOpen();
void observerClose(PointerObserver* observer);

// Takes in what has happened so far, without waiting. Lines are "at X,Y", "press B",
// "release B"; a motion that ends where the pointer already was adds no line.
void observerPoll(PointerObserver* observer);
const std::vector<std::string>& observerLines(const PointerObserver* observer);
// When each of those lines was taken from the connection, in microseconds of CLOCK_MONOTONIC.
const std::vector<int64_t>& observerLineTimesUs(const PointerObserver* observer);
// The X connection's file descriptor, to wait for events with poll().
int observerConnection(const PointerObserver* observer);
// Forgets the lines (and their times) seen so far.
void observerClear(PointerObserver* observer);
