// For tests that run a real desktop: drain the message queue the way the program does, again and
// again, until a condition holds or the time limit passes.
#pragma once

#include <stdint.h>

#include <functional>

// True when done() became true within limitMs; between drains it sleeps 5 ms (Sleep).
bool pumpUntil(const std::function<bool()>& done, int64_t limitMs = 15000);
