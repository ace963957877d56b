// The compositor's outputs through libwayland-client: wl_output for each output, and xdg-output
// for its logical position and size (what the compositor's layout and the pointer use). Without
// xdg-output the output's position and current mode stand in.
//
// The primary is the output the compositor names (platform/wayland/primary.h: KWin's output
// order, bound here from the registry; mutter's answer, which the service thread hands to
// waylandOutputsNamePrimary), else the output at the layout's origin.
//
// Connected on the program's thread in waylandOpen; after that only the service thread touches
// the connection, and posts every new layout to the inbox as the desktop's geometry.
#include <poll.h>
#include <string.h>
#include <wayland-client.h>

#include "platform/desktop_inbox.h"
#include "platform/wayland/primary.h"
#include "platform/wayland/wayland_state.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

constexpr int32_t kMaxOutputs = 16;

struct Output {
    bool used;
    uint32_t globalName; // the registry's name of the wl_output global
    uint32_t sequence;   // order of announcement
    wl_output* output;
    zxdg_output_v1* xdgOutput;
    bool haveLogical;
    WaylandOutputBox logical;
    int32_t geometryX; // fallbacks without xdg-output
    int32_t geometryY;
    int32_t modeWidth;
    int32_t modeHeight;
    char name[kOutputNameSize];    // wl_output's name (version 4), "" until told
    char xdgName[kOutputNameSize]; // xdg-output's, for a wl_output of version 3
};

struct Outputs {
    wl_display* display;
    wl_registry* registry;
    zxdg_output_manager_v1* xdgManager;
    Output outputs[kMaxOutputs];
    uint32_t nextSequence;
    bool reading;                      // between prepare and read/cancel
    bool connecting;                   // inside waylandOutputsConnect: nothing is posted
    WaylandLayout posted;              // the layout last posted to the inbox (or read at connect)
    char primaryName[kOutputNameSize]; // the compositor's primary, "" when it names none
};

Outputs gOutputs = {};

void computeNow(WaylandLayout* layout) {
    WaylandOutputBox boxes[kMaxOutputs];
    const char* names[kMaxOutputs];
    int32_t count = 0;
    // In the order the compositor announced them: the first is primary when none is named and
    // none is at (0, 0).
    uint32_t after = 0;
    bool first = true;
    for (;;) {
        const Output* next = nullptr;
        for (const Output& o : gOutputs.outputs)
            if (o.used && (first || o.sequence > after) &&
                (next == nullptr || o.sequence < next->sequence))
                next = &o;
        if (next == nullptr)
            break;
        first = false;
        after = next->sequence;
        names[count] = next->name[0] != '\0' ? next->name : next->xdgName;
        boxes[count++] = next->haveLogical ? next->logical
                                           : WaylandOutputBox{next->geometryX, next->geometryY,
                                                              next->modeWidth, next->modeHeight};
    }
    waylandComputeLayoutAround(
        boxes, count, waylandChoosePrimary(boxes, names, count, gOutputs.primaryName), layout);
}

void copyName(char* to, const char* name) {
    size_t length = name != nullptr ? strlen(name) : 0;
    if (length >= (size_t)kOutputNameSize)
        length = 0; // longer than any name the compositor's primary can match
    memcpy(to, name, length);
    to[length] = '\0';
}

// Something changed: a new layout goes to the program (the core tells the windows when the
// primary's size changed with it).
void layoutChanged() {
    if (gOutputs.connecting)
        return; // the caller reads the layout at the end of the connect
    WaylandLayout layout{};
    computeNow(&layout);
    if (memcmp(&layout, &gOutputs.posted, sizeof layout) == 0)
        return;
    gOutputs.posted = layout;
    inboxPostGeometry(waylandGeometryOf(layout));
}

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    Output* o = (Output*)data;
    o->logical.x = x;
    o->logical.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    Output* o = (Output*)data;
    o->logical.width = width;
    o->logical.height = height;
    o->haveLogical = true;
}
void xdgDone(void*, zxdg_output_v1*) {
    layoutChanged();
}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    copyName(((Output*)data)->xdgName, name);
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                                    xdgDescription};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
    Output* o = (Output*)data;
    o->geometryX = x;
    o->geometryY = y;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    Output* o = (Output*)data;
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        o->modeWidth = width;
        o->modeHeight = height;
    }
}
void outputDone(void*, wl_output*) {
    layoutChanged();
}
void outputScale(void*, wl_output*, int32_t) {}
void outputName(void* data, wl_output*, const char* name) {
    copyName(((Output*)data)->name, name);
}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void watchLogical(Output* o) {
    if (gOutputs.xdgManager == nullptr || o->xdgOutput != nullptr)
        return;
    o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(gOutputs.xdgManager, o->output);
    zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o);
}

void forget(Output* o) {
    if (o->xdgOutput != nullptr)
        zxdg_output_v1_destroy(o->xdgOutput);
    if (o->output != nullptr)
        wl_output_destroy(o->output); // wl_output_release needs version 3; destroy is enough here
    *o = Output{};
}

void globalAdded(void*, wl_registry* registry, uint32_t name, const char* interface,
                 uint32_t version) {
    if (strcmp(interface, wl_output_interface.name) == 0) {
        for (Output& o : gOutputs.outputs) {
            if (o.used)
                continue;
            o = Output{};
            o.used = true;
            o.globalName = name;
            o.sequence = gOutputs.nextSequence++;
            o.output = (wl_output*)wl_registry_bind(registry, name, &wl_output_interface,
                                                    version < 4 ? version : 4);
            wl_output_add_listener(o.output, &kOutputListener, &o);
            watchLogical(&o);
            return;
        }
        // More outputs than the table holds: the rest are not part of the layout.
    } else if (kdeOrderOffered(interface)) {
        kdeOrderBind(registry, name, version, waylandOutputsNamePrimary);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               gOutputs.xdgManager == nullptr) {
        gOutputs.xdgManager = (zxdg_output_manager_v1*)wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, version < 3 ? version : 3);
        for (Output& o : gOutputs.outputs)
            if (o.used)
                watchLogical(&o);
    }
}

void globalRemoved(void*, wl_registry*, uint32_t name) {
    for (Output& o : gOutputs.outputs)
        if (o.used && o.globalName == name) {
            forget(&o);
            layoutChanged();
        }
}

const wl_registry_listener kRegistryListener = {globalAdded, globalRemoved};

} // namespace

bool waylandOutputsConnect() {
    gOutputs = Outputs{};
    gOutputs.display = wl_display_connect(nullptr);
    if (gOutputs.display == nullptr)
        return false;
    gOutputs.registry = wl_display_get_registry(gOutputs.display);
    wl_registry_add_listener(gOutputs.registry, &kRegistryListener, nullptr);
    // The globals, then the first events of the outputs (and of their xdg-outputs, and KWin's
    // output order).
    gOutputs.connecting = true;
    if (wl_display_roundtrip(gOutputs.display) < 0 || wl_display_roundtrip(gOutputs.display) < 0) {
        waylandOutputsDisconnect();
        return false;
    }
    gOutputs.connecting = false;
    // What the program uses first is this layout: it is not posted.
    computeNow(&gOutputs.posted);
    return true;
}

int waylandOutputsFd() {
    return gOutputs.display != nullptr ? wl_display_get_fd(gOutputs.display) : -1;
}

bool waylandOutputsPrepare() {
    wl_display* d = gOutputs.display;
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0)
            return false;
    gOutputs.reading = true;
    // A full socket (EAGAIN) is flushed on the next round; any other failure shows in the read.
    wl_display_flush(d);
    return true;
}

bool waylandOutputsAfterPoll(bool readable) {
    wl_display* d = gOutputs.display;
    if (gOutputs.reading) {
        gOutputs.reading = false;
        if (readable) {
            if (wl_display_read_events(d) < 0)
                return false;
        } else {
            wl_display_cancel_read(d);
        }
    }
    if (wl_display_dispatch_pending(d) < 0)
        return false;
    return true;
}

void waylandOutputsDisconnect() {
    if (gOutputs.display == nullptr)
        return;
    if (gOutputs.reading)
        wl_display_cancel_read(gOutputs.display);
    for (Output& o : gOutputs.outputs)
        if (o.used)
            forget(&o);
    kdeOrderRelease();
    if (gOutputs.xdgManager != nullptr)
        zxdg_output_manager_v1_destroy(gOutputs.xdgManager);
    if (gOutputs.registry != nullptr)
        wl_registry_destroy(gOutputs.registry);
    wl_display_disconnect(gOutputs.display);
    gOutputs = Outputs{};
}

void waylandOutputsLayout(WaylandLayout* layout) {
    *layout = gOutputs.posted;
}

bool waylandOutputsMeasure(WaylandLayout* layout) {
    *layout = WaylandLayout{};
    if (!waylandOutputsConnect())
        return false;
    char primary[kOutputNameSize];
    if (mutterPrimaryAsk(primary))
        copyName(gOutputs.primaryName, primary);
    computeNow(layout);
    waylandOutputsDisconnect();
    return true;
}

void waylandOutputsNamePrimary(const char* name) {
    char named[kOutputNameSize];
    copyName(named, name);
    if (gOutputs.display == nullptr || strcmp(named, gOutputs.primaryName) == 0)
        return;
    memcpy(gOutputs.primaryName, named, sizeof named);
    layoutChanged();
}
