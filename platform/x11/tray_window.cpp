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
    if (XGetGeometry(gX11Service.display, gX11Tray.icon, &rootReturn, &gx, &gy, &width, &height,
                     &border, &depth)) {
        gX11Tray.width = (int32_t)width;
        gX11Tray.height = (int32_t)height;
    }
    return x >= 0 && y >= 0 && x < gX11Tray.width && y < gX11Tray.height;
}

} // namespace

void trayWindowSetNames() {
    Display* d = gX11Service.display;
    XStoreName(d, gX11Tray.icon, gX11Tray.tip);
    XChangeProperty(d, gX11Tray.icon, gX11Tray.netWmNameAtom, gX11Tray.utf8Atom, 8, PropModeReplace,
                    (const unsigned char*)gX11Tray.tip, (int)strlen(gX11Tray.tip));
}

void trayWindowPaint() {
    Display* d = gX11Service.display;
    if (gX11Tray.icon == 0)
        return;
    Window target = gX11Tray.picture != 0 ? gX11Tray.picture : gX11Tray.icon;
    if (gX11Tray.picture != 0) {
        int32_t left = 0, top = 0, w = 0, h = 0;
        x11IconInset(gX11Tray.width, gX11Tray.height, &left, &top, &w, &h);
        if (w <= 0 || h <= 0)
            return;
        XMoveResizeWindow(d, gX11Tray.picture, left, top, (unsigned)w, (unsigned)h);
    }
    Pixmap pixmap =
        x11IconPixmap(target, gX11Tray.width, gX11Tray.height, gX11Tray.depth, gX11Tray.visual);
    if (pixmap == 0)
        return;
    XSetWindowBackgroundPixmap(d, target, pixmap);
    XFreePixmap(d, pixmap); // the window keeps it as long as it needs it
    XClearWindow(d, target);
}

Visual* trayWindowArgbVisual(Window owner) {
    Display* d = gX11Service.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID id = 0;
    if (XGetWindowProperty(d, owner, gX11Tray.visualAtom, 0, 1, False, XA_VISUALID, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32)
        id = (VisualID)((const unsigned long*)data)[0];
    if (data != nullptr)
        XFree(data);
    if (id == 0)
        return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = id;
    wanted.screen = gX11Service.screen;
    int found = 0;
    XVisualInfo* infos = XGetVisualInfo(d, VisualIDMask | VisualScreenMask, &wanted, &found);
    Visual* visual =
        infos != nullptr && found > 0 && infos[0].depth == 32 ? infos[0].visual : nullptr;
    if (infos != nullptr)
        XFree(infos);
    return visual;
}

void trayWindowDestroy() {
    Display* d = gX11Service.display;
    if (gX11Tray.icon != 0)
        XDestroyWindow(d, gX11Tray.icon);
    if (gX11Tray.colormap != 0)
        XFreeColormap(d, gX11Tray.colormap);
    gX11Tray.icon = gX11Tray.picture = 0;
    gX11Tray.colormap = 0;
    gX11Tray.manager = 0;
    gX11Tray.docked = false;
    gX11Tray.shown = false;
    gX11Tray.ownReparents = 0;
}

void trayWindowCreate(Visual* argbVisual) {
    Display* d = gX11Service.display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    gX11Tray.width = kIconSize;
    gX11Tray.height = kIconSize;
    if (argbVisual != nullptr) {
        gX11Tray.visual = argbVisual;
        gX11Tray.depth = 32;
        gX11Tray.colormap = XCreateColormap(d, gX11Service.root, argbVisual, AllocNone);
        attributes.colormap = gX11Tray.colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0; // transparent until the picture is set
        mask |= CWColormap | CWBorderPixel | CWBackPixel;
    } else {
        gX11Tray.visual = DefaultVisual(d, gX11Service.screen);
        gX11Tray.depth = DefaultDepth(d, gX11Service.screen);
        attributes.background_pixmap = ParentRelative; // the tray's own background
        mask |= CWBackPixmap;
    }
    gX11Tray.icon = XCreateWindow(d, gX11Service.root, 0, 0, kIconSize, kIconSize, 0,
                                  gX11Tray.depth, InputOutput, gX11Tray.visual, mask, &attributes);
    if (argbVisual == nullptr) {
        // The picture in a window of its own over the tray's background; it selects no events,
        // so the pointer's go on to the icon window.
        gX11Tray.picture = XCreateSimpleWindow(d, gX11Tray.icon, 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(d, gX11Tray.picture);
    }
    // XEmbed version 0, and the manager is to map the window once docked.
    long info[2] = {0, kXembedMapped};
    XChangeProperty(d, gX11Tray.icon, gX11Tray.xembedInfoAtom, gX11Tray.xembedInfoAtom, 32,
                    PropModeReplace, (const unsigned char*)info, 2);
    // Square: trayer, for one, takes the icon's width from these.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize | PAspect;
    hints.min_width = hints.min_height = kIconSize;
    hints.base_width = hints.base_height = kIconSize;
    hints.min_aspect.x = hints.min_aspect.y = hints.max_aspect.x = hints.max_aspect.y = 1;
    XSetWMNormalHints(d, gX11Tray.icon, &hints);
    char resName[] = "stylara";
    char resClass[] = "Stylara";
    XClassHint classHint{resName, resClass};
    XSetClassHint(d, gX11Tray.icon, &classHint);
    trayWindowSetNames();
    trayWindowPaint();
}

void trayWindowResized(const XEvent& event) {
    if (event.xconfigure.width != gX11Tray.width || event.xconfigure.height != gX11Tray.height) {
        gX11Tray.width = event.xconfigure.width;
        gX11Tray.height = event.xconfigure.height;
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
