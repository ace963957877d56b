// why's Linux piece: in a Wayland session, whether the program's pointer device can be made
// (/dev/uinput open to this user, or the pointer service listening).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/desktop_choice.h"
#include "probe/why_pointer.h"

namespace {

// The pointer service's socket: where the program turns when /dev/uinput is not open to it.
const char kPointerServiceSocket[] = "/run/stylara/pointer.socket";

bool waylandSession() {
    const DesktopTable* candidates[kMaxDesktopCandidates] = {};
    desktopCandidates(getenv("STYLARA_DESKTOP"), getenv("WAYLAND_DISPLAY"), getenv("DISPLAY"),
                      candidates);
    return candidates[0] == &kWaylandDesktop;
}

// "uinput" when this user may write /dev/uinput, "service" when the pointer service listens,
// "none" when neither: then the pointer device cannot be created.
const char* pointerWay() {
    int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "uinput";
    }
    return access(kPointerServiceSocket, F_OK) == 0 ? "service" : "none";
}

} // namespace

void reportPointerDevice() {
    if (!waylandSession())
        return;
    const char* way = pointerWay();
    printf("pointer %s\n", way);
    if (way[0] == 'n')
        fprintf(stderr,
                "stylara-probe: in this Wayland session the pointer device cannot be created "
                "(/dev/uinput is not open to you and no pointer service listens at %s)\n",
                kPointerServiceSocket);
}
