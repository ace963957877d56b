// why's finding about the pointer device, one piece per system: on Linux (why_linux.cpp), in a
// Wayland session, whether the program's pointer device can be made; on Windows
// (why_windows.cpp) there is none to make, since the system's own calls move the pointer.
#pragma once

// Prints the finding (a line on standard output, a sentence on standard error when it cannot be
// made); nothing where there is none.
void reportPointerDevice();
