// The choice of the primary output: the compositor's answer when it names an output there is,
// the output at the layout's origin otherwise.
#include <string.h>

#include "platform/wayland/primary.h"

int32_t waylandChoosePrimary(const WaylandOutputBox* outputs, const char* const* names,
                             int32_t count, const char* named) {
    if (count <= 0)
        return -1;
    if (names != nullptr && named != nullptr && named[0] != '\0')
        for (int32_t i = 0; i < count; ++i)
            if (outputs[i].width > 0 && outputs[i].height > 0 && names[i] != nullptr &&
                strcmp(names[i], named) == 0)
                return i;
    for (int32_t i = 0; i < count; ++i)
        if (outputs[i].x == 0 && outputs[i].y == 0)
            return i;
    return 0;
}
