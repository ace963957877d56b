// why on Windows: SetCursorPos and mouse_event are the system's own, so there is no pointer
// device to make and nothing to report.
#include "probe/why_pointer.h"

void reportPointerDevice() {}
