// vm_wl_pointer: a fullscreen Wayland window that prints what the compositor tells it of the
// pointer, for the desktop guest's cases: the compositor's own idea of where the pointer is and
// which buttons it pressed, in the window's (the output's) pixels.
//
//     vm_wl_pointer
//
// Lines on stdout, flushed one by one: "size W H" once the window is fullscreen (and again when
// its size changes), "at X,Y" on enter and motion (surface coordinates, whole pixels), "press B"
// and "release B" with B 1 left, 2 middle, 3 right (the X numbering the other cases print). Runs
// until the compositor closes the window or goes away (exit 0), or is killed; exit code 1 when
// it cannot connect or a global is missing.
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

namespace {

struct Window {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* frame = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int32_t width = 0, height = 0, pendingWidth = 0, pendingHeight = 0;
    bool closed = false;
};

// One dark grey buffer of the window's size, so that the window is mapped and takes the pointer.
void attachBuffer(Window& w) {
    int32_t stride = w.width * 4, bytes = stride * w.height;
    int fd = memfd_create("vm_wl_pointer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0)
        return;
    void* pixels = mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        memset(pixels, 0x30, (size_t)bytes);
        munmap(pixels, (size_t)bytes);
    }
    wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, bytes);
    if (w.buffer != nullptr)
        wl_buffer_destroy(w.buffer);
    w.buffer =
        wl_shm_pool_create_buffer(pool, 0, w.width, w.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(w.surface, w.buffer, 0, 0);
    wl_surface_damage(w.surface, 0, 0, w.width, w.height);
}

void onPing(void*, xdg_wm_base* shell, uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShellListener = {onPing};

void onToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Window& w = *static_cast<Window*>(data);
    w.pendingWidth = width;
    w.pendingHeight = height;
}
void onToplevelClose(void* data, xdg_toplevel*) {
    static_cast<Window*>(data)->closed = true;
}
// Bound at version 1: the later events (bounds, capabilities) never come.
const xdg_toplevel_listener kToplevelListener = {onToplevelConfigure, onToplevelClose, nullptr,
                                                 nullptr};

void onSurfaceConfigure(void* data, xdg_surface* frame, uint32_t serial) {
    Window& w = *static_cast<Window*>(data);
    xdg_surface_ack_configure(frame, serial);
    int32_t width = w.pendingWidth > 0 ? w.pendingWidth : 640;
    int32_t height = w.pendingHeight > 0 ? w.pendingHeight : 480;
    if (width != w.width || height != w.height || w.buffer == nullptr) {
        w.width = width;
        w.height = height;
        attachBuffer(w);
        if (w.pendingWidth > 0)
            printf("size %d %d\n", (int)width, (int)height);
        fflush(stdout);
    }
    wl_surface_commit(w.surface);
}
const xdg_surface_listener kSurfaceListener = {onSurfaceConfigure};

void printAt(wl_fixed_t x, wl_fixed_t y) {
    printf("at %d,%d\n", wl_fixed_to_int(x), wl_fixed_to_int(y));
    fflush(stdout);
}
void onEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    printAt(x, y);
}
void onLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void onMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    printAt(x, y);
}
void onButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    int number = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
    printf("%s %d\n", state == WL_POINTER_BUTTON_STATE_PRESSED ? "press" : "release", number);
    fflush(stdout);
}
void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// The seat is bound at version 1: no frame or axis detail events.
const wl_pointer_listener kPointerListener = {onEnter, onLeave, onMotion, onButton, onAxis,
                                              nullptr, nullptr, nullptr,  nullptr,  nullptr};

void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    Window& w = *static_cast<Window*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && w.pointer == nullptr) {
        w.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(w.pointer, &kPointerListener, &w);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onCapabilities, onSeatName};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Window& w = *static_cast<Window*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        w.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        w.shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(w.shell, &kShellListener, &w);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && w.seat == nullptr) {
        w.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(w.seat, &kSeatListener, &w);
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "vm_wl_pointer: no Wayland display\n");
        return 1;
    }
    Window w;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &w);
    wl_display_roundtrip(display);
    if (w.compositor == nullptr || w.shm == nullptr || w.shell == nullptr || w.seat == nullptr) {
        fprintf(stderr, "vm_wl_pointer: the compositor lacks a global this needs\n");
        return 1;
    }
    w.surface = wl_compositor_create_surface(w.compositor);
    w.frame = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
    xdg_surface_add_listener(w.frame, &kSurfaceListener, &w);
    w.toplevel = xdg_surface_get_toplevel(w.frame);
    xdg_toplevel_add_listener(w.toplevel, &kToplevelListener, &w);
    xdg_toplevel_set_title(w.toplevel, "vm_wl_pointer");
    xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
    wl_surface_commit(w.surface);
    while (!w.closed && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
