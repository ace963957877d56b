// Start-up, the one main loop, and shutdown.
#pragma once

constexpr int kExitNormal = 0;
// No usable device at start-up: the program ends silently, but tells its caller it did not run.
constexpr int kExitNoDevice = 1;

// The whole program: start-up in its fixed order, the main loop, shutdown. Never returns.
[[noreturn]] void runStylara();
void runMainLoop();
void pumpMessages();
