// wl_pointer_logger: a fullscreen Wayland client that prints what its wl_pointer is told, for the
// guest cases (the cursor as a client of the compositor sees it): the latency case under sway,
// and the desktop guest's pointer case (with --pixels).
//
//     wl_pointer_logger [--pixels] [--seconds S] [--ready FILE] [--output NAME]
//
// Maps one fullscreen xdg-shell window (a plain shared-memory buffer of the size the compositor
// asks for) and prints, as soon as each event is read, one line: "<us> size W H" when the
// compositor gives the window its size (and again when it changes it), "<us> at X,Y" for an
// enter or a motion (surface coordinates, two decimals: an absolute device's position lands
// between pixels), "<us> press B" / "<us> release B" (B the Linux button code) and "<us> leave".
// <us> is the microsecond of CLOCK_MONOTONIC at which the event was taken from the connection.
// With --pixels the lines name pixels as the desktop cases compare them: no <us>, "at X,Y" in
// whole pixels (the pixel the position is in), B 1 left, 2 middle, 3 right (the X numbering the
// other cases print), and no "leave". The pointer is asked for whenever the seat gains one
// (devices come and go with the seat's capability). Creates FILE once the window is shown. Ends
// after S seconds (default 60; 0: no limit), when the compositor closes the window, or on
// SIGTERM/SIGINT, with exit code 0. With --output the window asks to be fullscreen on the
// wl_output of that name (a desktop case with two monitors: one client on each); exit code 2
// when there is no such output. Otherwise exit code 0 as above; 2 when there is no compositor or it
// lacks a needed global, 1 when the connection breaks.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>

#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

struct Logger {
    wl_display* display;
    wl_compositor* compositor;
    wl_shm* shm;
    xdg_wm_base* shell;
    wl_seat* seat;
    wl_pointer* pointer;
    wl_surface* surface;
    xdg_surface* shellSurface;
    xdg_toplevel* toplevel;
    wl_buffer* buffer;
    int32_t wantedWidth; // from the last toplevel configure
    int32_t wantedHeight;
    int32_t bufferWidth;
    int32_t bufferHeight;
    bool shown;
    bool pixels; // --pixels
    const char* ready;
    const char* outputName; // --output
    wl_output* outputs[8];
    int32_t outputCount;
    wl_output* named;                   // the output of that name, once its name came
    zxdg_output_manager_v1* xdgManager; // the names of outputs older than wl_output 4
};

Logger gLogger = {};
volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

int64_t nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// The line's start: its time, unless --pixels.
void printTime() {
    if (!gLogger.pixels)
        printf("%lld ", (long long)nowUs());
}

void printAt(wl_fixed_t x, wl_fixed_t y) {
    printTime();
    if (gLogger.pixels)
        printf("at %d,%d\n", wl_fixed_to_int(x), wl_fixed_to_int(y));
    else
        printf("at %.2f,%.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
    fflush(stdout);
}

// One opaque grey buffer of WIDTH x HEIGHT in an anonymous shared file; null when that fails.
wl_buffer* makeBuffer(int32_t width, int32_t height) {
    int32_t stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int file = memfd_create("wl_pointer_logger", MFD_CLOEXEC);
    if (file < 0)
        return nullptr;
    if (ftruncate(file, (off_t)size) != 0) {
        close(file);
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (pixels == MAP_FAILED) {
        close(file);
        return nullptr;
    }
    memset(pixels, 0x60, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(gLogger.shm, file, (int32_t)size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(file);
    return buffer;
}

void onPointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    printAt(x, y);
}
void onPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    if (gLogger.pixels)
        return;
    printTime();
    printf("leave\n");
    fflush(stdout);
}
void onPointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    printAt(x, y);
}
void onPointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    if (gLogger.pixels)
        button = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
    printTime();
    printf("%s %u\n", state == WL_POINTER_BUTTON_STATE_PRESSED ? "press" : "release", button);
    fflush(stdout);
}
void onPointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void onPointerFrame(void*, wl_pointer*) {}
void onPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void onPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void onPointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void onPointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener kPointerListener = {
    onPointerEnter,        onPointerLeave,        onPointerMotion,     onPointerButton,
    onPointerAxis,         onPointerFrame,        onPointerAxisSource, onPointerAxisStop,
    onPointerAxisDiscrete, onPointerAxisValue120,
};

void onSeatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasPointer && gLogger.pointer == nullptr) {
        gLogger.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(gLogger.pointer, &kPointerListener, nullptr);
    } else if (!hasPointer && gLogger.pointer != nullptr) {
        wl_pointer_release(gLogger.pointer);
        gLogger.pointer = nullptr;
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onSeatCapabilities, onSeatName};

void onShellPing(void*, xdg_wm_base* shell, uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShellListener = {onShellPing};

void onToplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    gLogger.wantedWidth = width;
    gLogger.wantedHeight = height;
}
void onToplevelClose(void*, xdg_toplevel*) {
    gStop = 1;
}
void onToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {onToplevelConfigure, onToplevelClose,
                                                 onToplevelBounds, onToplevelCapabilities};

void onShellSurfaceConfigure(void*, xdg_surface* shellSurface, uint32_t serial) {
    xdg_surface_ack_configure(shellSurface, serial);
    // A compositor that leaves the size to the client gets a small window.
    int32_t width = gLogger.wantedWidth > 0 ? gLogger.wantedWidth : 640;
    int32_t height = gLogger.wantedHeight > 0 ? gLogger.wantedHeight : 480;
    if (gLogger.buffer == nullptr || width != gLogger.bufferWidth ||
        height != gLogger.bufferHeight) {
        if (gLogger.buffer != nullptr)
            wl_buffer_destroy(gLogger.buffer);
        gLogger.buffer = makeBuffer(width, height);
        gLogger.bufferWidth = width;
        gLogger.bufferHeight = height;
        if (gLogger.wantedWidth > 0) {
            printTime();
            printf("size %d %d\n", (int)width, (int)height);
            fflush(stdout);
        }
    }
    if (gLogger.buffer == nullptr)
        return;
    wl_surface_attach(gLogger.surface, gLogger.buffer, 0, 0);
    wl_surface_damage(gLogger.surface, 0, 0, width, height);
    wl_surface_commit(gLogger.surface);
    if (!gLogger.shown && gLogger.ready != nullptr) {
        FILE* file = fopen(gLogger.ready, "w");
        if (file != nullptr)
            fclose(file);
    }
    gLogger.shown = true;
}
const xdg_surface_listener kShellSurfaceListener = {onShellSurfaceConfigure};

void onOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t) {}
void onOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void onOutputDone(void*, wl_output*) {}
void onOutputScale(void*, wl_output*, int32_t) {}
void onOutputName(void*, wl_output* output, const char* name) {
    if (gLogger.outputName != nullptr && strcmp(name, gLogger.outputName) == 0)
        gLogger.named = output;
}
void onOutputDescription(void*, wl_output*, const char*) {}
void onXdgPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onXdgSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgName(void* data, zxdg_output_v1*, const char* name) {
    onOutputName(nullptr, (wl_output*)data, name);
}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {onXdgPosition, onXdgSize, onXdgDone, onXdgName,
                                                    onXdgDescription};

const wl_output_listener kOutputListener = {onOutputGeometry, onOutputMode, onOutputDone,
                                            onOutputScale,    onOutputName, onOutputDescription};

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        gLogger.compositor =
            (wl_compositor*)wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        gLogger.shm = (wl_shm*)wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        gLogger.shell = (xdg_wm_base*)wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && gLogger.seat == nullptr) {
        // The listener at once: the seat's first capabilities come with the next roundtrip.
        gLogger.seat = (wl_seat*)wl_registry_bind(registry, name, &wl_seat_interface, 5);
        wl_seat_add_listener(gLogger.seat, &kSeatListener, nullptr);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && gLogger.outputName != nullptr &&
               gLogger.outputCount < 8) {
        wl_output* output = (wl_output*)wl_registry_bind(registry, name, &wl_output_interface,
                                                         version < 4 ? version : 4);
        wl_output_add_listener(output, &kOutputListener, nullptr);
        gLogger.outputs[gLogger.outputCount++] = output;
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2 &&
               gLogger.outputName != nullptr)
        gLogger.xdgManager = (zxdg_output_manager_v1*)wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, 2);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

int main(int argc, char** argv) {
    long seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--pixels") == 0)
            gLogger.pixels = true;
        else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = strtol(argv[++i], nullptr, 10);
        else if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc)
            gLogger.ready = argv[++i];
        else if (strcmp(argv[i], "--output") == 0 && i + 1 < argc)
            gLogger.outputName = argv[++i];
        else {
            fprintf(stderr, "usage: wl_pointer_logger [--pixels] [--seconds S] [--ready FILE] "
                            "[--output NAME]\n");
            return 2;
        }
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    gLogger.display = wl_display_connect(nullptr);
    if (gLogger.display == nullptr) {
        fprintf(stderr, "wl_pointer_logger: no Wayland display\n");
        return 2;
    }
    wl_registry* registry = wl_display_get_registry(gLogger.display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    wl_display_roundtrip(gLogger.display);
    for (int32_t i = 0; gLogger.xdgManager != nullptr && i < gLogger.outputCount; ++i)
        zxdg_output_v1_add_listener(
            zxdg_output_manager_v1_get_xdg_output(gLogger.xdgManager, gLogger.outputs[i]),
            &kXdgOutputListener, gLogger.outputs[i]);
    wl_display_roundtrip(gLogger.display); // the outputs' names
    if (gLogger.outputName != nullptr && gLogger.named == nullptr) {
        fprintf(stderr, "wl_pointer_logger: no output %s\n", gLogger.outputName);
        wl_display_disconnect(gLogger.display);
        return 2;
    }
    if (gLogger.compositor == nullptr || gLogger.shm == nullptr || gLogger.shell == nullptr ||
        gLogger.seat == nullptr) {
        fprintf(stderr, "wl_pointer_logger: the compositor lacks wl_compositor, wl_shm, "
                        "xdg_wm_base or wl_seat\n");
        wl_display_disconnect(gLogger.display);
        return 2;
    }
    xdg_wm_base_add_listener(gLogger.shell, &kShellListener, nullptr);
    gLogger.surface = wl_compositor_create_surface(gLogger.compositor);
    gLogger.shellSurface = xdg_wm_base_get_xdg_surface(gLogger.shell, gLogger.surface);
    xdg_surface_add_listener(gLogger.shellSurface, &kShellSurfaceListener, nullptr);
    gLogger.toplevel = xdg_surface_get_toplevel(gLogger.shellSurface);
    xdg_toplevel_add_listener(gLogger.toplevel, &kToplevelListener, nullptr);
    xdg_toplevel_set_title(gLogger.toplevel, "wl_pointer_logger");
    xdg_toplevel_set_fullscreen(gLogger.toplevel, gLogger.named);
    wl_surface_commit(gLogger.surface);

    int status = 0;
    int64_t until = nowUs() + (int64_t)seconds * 1000000;
    while (gStop == 0 && (seconds == 0 || nowUs() < until)) {
        while (wl_display_prepare_read(gLogger.display) != 0)
            wl_display_dispatch_pending(gLogger.display);
        wl_display_flush(gLogger.display);
        pollfd connection{wl_display_get_fd(gLogger.display), POLLIN, 0};
        if (poll(&connection, 1, 100) <= 0) {
            wl_display_cancel_read(gLogger.display);
            continue;
        }
        if (wl_display_read_events(gLogger.display) != 0 ||
            wl_display_dispatch_pending(gLogger.display) < 0) {
            fprintf(stderr, "wl_pointer_logger: the connection to the compositor broke\n");
            status = 1;
            break;
        }
    }
    wl_display_disconnect(gLogger.display);
    return status;
}
