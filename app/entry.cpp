#include "app/main_loop.h"
#if !defined(_WIN32)
#include "platform/desktop_choice.h"
#endif

// The program takes nothing but its command line, which start-up reads through the platform.
int main() {
#if !defined(_WIN32)
    // The session's desktops (Wayland, X11 or none); the first platform call that needs one
    // opens it.
    desktopInstallForSession();
#endif
    runStylara();
}
