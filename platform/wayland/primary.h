// The primary output as the compositor names it: the choice among the outputs, and the two
// compositors that tell (mutter over the session bus, KWin over its output-order protocol).
// Every other compositor names none, and the output at the layout's origin is the primary.
//
// Everything here but the choice runs on the Wayland desktop's service thread.
#pragma once

#include <stdint.h>

#include "platform/wayland/wayland_state.h"

struct wl_registry;

// Output names (wl_output.name, a connector such as "Virtual-1") are cut to this size.
constexpr int32_t kOutputNameSize = 64;

// Which of these outputs (in the order the compositor announced them) is the primary: the one
// named `named` when one with a width and a height has that name; else the one at (0, 0); else
// the first. -1 without outputs. `names` may be nullptr, and `named` nullptr or "" (none named).
int32_t waylandChoosePrimary(const WaylandOutputBox* outputs, const char* const* names,
                             int32_t count, const char* named);

// The layout with outputs[primary] as its primary (no primary when primary is out of range).
void waylandComputeLayoutAround(const WaylandOutputBox* outputs, int32_t count, int32_t primary,
                                WaylandLayout* layout);

// Told the primary's name whenever the compositor's answer changes: "" when it has none, or
// answered nonsense.
using PrimaryNamed = void (*)(const char* name);

// mutter: org.gnome.Mutter.DisplayConfig on a session-bus connection of its own. Asks
// GetCurrentState at connect, when MonitorsChanged comes and when the name gets a new owner;
// never waits for an answer. No bus, or nobody owning the name: nothing is ever named.
void mutterPrimaryConnect(PrimaryNamed named);
int mutterPrimaryFd(); // -1 without a bus
short mutterPrimaryEvents();
int64_t mutterPrimaryTimeoutMs(); // -1 when nothing is due
void mutterPrimaryProcess();      // after poll: every waiting reply and signal
void mutterPrimaryDisconnect();
// One question on a connection of its own, waited for (at most 2 s), for a caller with no service
// thread: the primary's name into name (kOutputNameSize bytes); false and "" when mutter names
// none or is not there.
bool mutterPrimaryAsk(char* name);

// KWin: kde_output_order_v1 on the compositor's connection. The first output of each complete
// order is the primary.
bool kdeOrderOffered(const char* interface); // the registry's interface is the order's
void kdeOrderBind(wl_registry* registry, uint32_t name, uint32_t version, PrimaryNamed named);
void kdeOrderRelease();
