// The tray icon's window: override-redirect (no window manager ever frames it), made in the visual
// the tray names (ARGB) or over the tray's own background (ParentRelative) with the picture in a
// window of its own, square size hints, its names, and the pointer's events on it, which go into
// the inbox as tray notifications.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

#include "platform/desktop_inbox.h"
#include "platform/x11/tray.h"

namespace {

UINT buttonMessage(unsigned int button, bool down) {
    switch (button) {
    case Button1:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button2:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Button3:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    default:
        return 0; // wheel and extra buttons: no notification
    }
}

bool overIcon(int x, int y) {
    // The manager may have resized the icon just now: ask for its size rather than trust ours.
    Window rootReturn = 0;
    int gx = 0, gy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(gService.display, gTray.icon, &rootReturn, &gx, &gy, &width, &height, &border,
                     &depth)) {
        gTray.width = (int32_t)width;
        gTray.height = (int32_t)height;
    }
    return x >= 0 && y >= 0 && x < gTray.width && y < gTray.height;
}

} // namespace

void trayWindowSetNames() {
    Display* d = gService.display;
    XStoreName(d, gTray.icon, gTray.tip);
    XChangeProperty(d, gTray.icon, gTray.netWmNameAtom, gTray.utf8Atom, 8, PropModeReplace,
                    (const unsigned char*)gTray.tip, (int)strlen(gTray.tip));
}

void trayWindowPaint() {
    Display* d = gService.display;
    if (gTray.icon == 0)
        return;
    Window target = gTray.picture != 0 ? gTray.picture : gTray.icon;
    if (gTray.picture != 0) {
        int32_t left = 0, top = 0, w = 0, h = 0;
        x11IconInset(gTray.width, gTray.height, &left, &top, &w, &h);
        if (w <= 0 || h <= 0)
            return;
        XMoveResizeWindow(d, gTray.picture, left, top, (unsigned)w, (unsigned)h);
    }
    Pixmap pixmap = x11IconPixmap(target, gTray.width, gTray.height, gTray.depth, gTray.visual);
    if (pixmap == 0)
        return;
    XSetWindowBackgroundPixmap(d, target, pixmap);
    XFreePixmap(d, pixmap); // the window keeps it as long as it needs it
    XClearWindow(d, target);
}

Visual* trayWindowArgbVisual(Window owner) {
    Display* d = gService.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID id = 0;
    if (XGetWindowProperty(d, owner, gTray.visualAtom, 0, 1, False, XA_VISUALID, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32)
        id = (VisualID)((const unsigned long*)data)[0];
    if (data != nullptr)
        XFree(data);
    if (id == 0)
        return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = id;
    wanted.screen = gService.screen;
    int found = 0;
    XVisualInfo* infos = XGetVisualInfo(d, VisualIDMask | VisualScreenMask, &wanted, &found);
    Visual* visual =
        infos != nullptr && found > 0 && infos[0].depth == 32 ? infos[0].visual : nullptr;
    if (infos != nullptr)
        XFree(infos);
    return visual;
}

void trayWindowDestroy() {
    Display* d = gService.display;
    if (gTray.icon != 0)
        XDestroyWindow(d, gTray.icon);
    if (gTray.colormap != 0)
        XFreeColormap(d, gTray.colormap);
    gTray.icon = gTray.picture = 0;
    gTray.colormap = 0;
    gTray.manager = 0;
    gTray.docked = false;
    gTray.shown = false;
    gTray.ownReparents = 0;
}

void trayWindowCreate(Visual* argbVisual) {
    Display* d = gService.display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    gTray.width = kIconSize;
    gTray.height = kIconSize;
    if (argbVisual != nullptr) {
        gTray.visual = argbVisual;
        gTray.depth = 32;
        gTray.colormap = XCreateColormap(d, gService.root, argbVisual, AllocNone);
        attributes.colormap = gTray.colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0; // transparent until the picture is set
        mask |= CWColormap | CWBorderPixel | CWBackPixel;
    } else {
        gTray.visual = DefaultVisual(d, gService.screen);
        gTray.depth = DefaultDepth(d, gService.screen);
        attributes.background_pixmap = ParentRelative; // the tray's own background
        mask |= CWBackPixmap;
    }
    gTray.icon = XCreateWindow(d, gService.root, 0, 0, kIconSize, kIconSize, 0, gTray.depth,
                               InputOutput, gTray.visual, mask, &attributes);
    if (argbVisual == nullptr) {
        // The picture in a window of its own over the tray's background; it selects no events,
        // so the pointer's go on to the icon window.
        gTray.picture = XCreateSimpleWindow(d, gTray.icon, 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(d, gTray.picture);
    }
    // XEmbed version 0, and the manager is to map the window once docked.
    long info[2] = {0, kXembedMapped};
    XChangeProperty(d, gTray.icon, gTray.xembedInfoAtom, gTray.xembedInfoAtom, 32, PropModeReplace,
                    (const unsigned char*)info, 2);
    // Square: trayer, for one, takes the icon's width from these.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize | PAspect;
    hints.min_width = hints.min_height = kIconSize;
    hints.base_width = hints.base_height = kIconSize;
    hints.min_aspect.x = hints.min_aspect.y = hints.max_aspect.x = hints.max_aspect.y = 1;
    XSetWMNormalHints(d, gTray.icon, &hints);
    char resName[] = "stylara";
    char resClass[] = "Stylara";
    XClassHint classHint{resName, resClass};
    XSetClassHint(d, gTray.icon, &classHint);
    trayWindowSetNames();
    trayWindowPaint();
}

void trayWindowResized(const XEvent& event) {
    if (event.xconfigure.width != gTray.width || event.xconfigure.height != gTray.height) {
        gTray.width = event.xconfigure.width;
        gTray.height = event.xconfigure.height;
        trayWindowPaint();
    }
}

void trayPointerMoved(const XEvent& event) {
    trayTooltipHover(event.xmotion.x_root, event.xmotion.y_root);
    inboxPostTrayPointer(WM_MOUSEMOVE, overIcon(event.xmotion.x, event.xmotion.y));
}

void trayButtonPressed(const XEvent& event) {
    trayTooltipHide();
    UINT message = buttonMessage(event.xbutton.button, true);
    if (message != 0)
        inboxPostTrayPointer(message, true);
}

void trayButtonReleased(const XEvent& event) {
    UINT message = buttonMessage(event.xbutton.button, false);
    if (message != 0)
        inboxPostTrayPointer(message, overIcon(event.xbutton.x, event.xbutton.y));
}
