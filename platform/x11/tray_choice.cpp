// Which tray the X11 desktop's icon is shown in: a StatusNotifierItem (platform/sni/sni.h) where
// a host shows them, else the XEmbed icon (tray_dock.cpp and its files); never both, since the
// desktops that show items also turn XEmbed icons into items of their own (Plasma's
// xembedsniproxy, LXQt's panel, GNOME's AppIndicator extension), which would be a second icon.
//
// The rule (the man page says it too), with STYLARA_TRAY unset:
//   - an item while a StatusNotifierWatcher on the session bus says IsStatusNotifierHostRegistered;
//   - when that ends (the watcher gone, or no host any more) the item stays kHostGoneGraceMs, and
//     stays for good if a watcher with a host is back by then (a watcher restarting, as kded5
//     under Plasma: the item registers again with the new one); only after that the XEmbed icon,
//     in whatever XEmbed tray there is or starts later;
//   - an XEmbed icon gives way to an item as soon as a watcher with a host appears;
//   - at start, the first answer from the bus is awaited up to kFirstAnswerMs before the XEmbed
//     icon is shown, so that a session with a host never sees it come and go.
// STYLARA_TRAY=xembed: always the XEmbed icon (no bus connection at all); STYLARA_TRAY=sni: always
// the item, also with no watcher yet (it registers when one comes), never the XEmbed icon.
// Service thread only, but for x11TrayModeOf and x11TrayChoose, which are pure.
#include <stdio.h>
#include <string.h>

#include "platform/sni/sni.h"
#include "platform/x11/tray.h"
#include "platform/x11/x11_state.h"

namespace {

struct TrayChoice {
    X11TrayMode mode;
    bool debug; // STYLARA_DEBUG=1: one line on stderr whenever the kind changes
    bool wanted;
    char tip[128];
    X11TrayKind shown;    // what the icon is now (kX11TrayNone until decided)
    int64_t startedMs;    // when the thread began
    int64_t hostSeenAtMs; // the last time a host was there, -1 never
    bool hostNow;         // at the last update
};

TrayChoice gX11TrayChoice = {};

const char* kindName(X11TrayKind kind) {
    return kind == kX11TraySni ? "StatusNotifierItem" : kind == kX11TrayXembed ? "XEmbed" : "none";
}

// Takes the icon from the kind shown to the chosen one, with the program's present wish.
void showAs(X11TrayKind kind) {
    TrayChoice& c = gX11TrayChoice;
    if (kind == c.shown)
        return;
    if (c.shown == kX11TraySni)
        sniSet(false, "");
    if (c.shown == kX11TrayXembed)
        x11TrayWant(false, "");
    c.shown = kind;
    if (kind == kX11TraySni)
        sniSet(c.wanted, c.tip);
    if (kind == kX11TrayXembed)
        x11TrayWant(c.wanted, c.tip);
    if (c.debug)
        fprintf(stderr, "stylara: X11 tray: %s\n", kindName(kind));
}

} // namespace

X11TrayMode x11TrayModeOf(const char* value) {
    if (value != nullptr && strcmp(value, "xembed") == 0)
        return kX11TrayModeXembed;
    if (value != nullptr && strcmp(value, "sni") == 0)
        return kX11TrayModeSni;
    return kX11TrayModeAuto;
}

X11TrayKind x11TrayChoose(const X11TrayFacts& facts) {
    if (facts.mode == kX11TrayModeXembed)
        return kX11TrayXembed;
    if (facts.mode == kX11TrayModeSni || facts.hostShown)
        return kX11TraySni;
    if (facts.shown == kX11TraySni && facts.hostSeenAtMs >= 0 &&
        facts.nowMs - facts.hostSeenAtMs < kHostGoneGraceMs)
        return kX11TraySni; // a watcher restarting: the item registers again with the next one
    if (facts.shown == kX11TrayNone && !facts.hostKnown &&
        facts.nowMs - facts.startedMs < kFirstAnswerMs)
        return kX11TrayNone;
    return kX11TrayXembed;
}

void x11TrayChoiceBegin(X11TrayMode mode, bool debug) {
    gX11TrayChoice = TrayChoice{};
    gX11TrayChoice.mode = mode;
    gX11TrayChoice.debug = debug;
    gX11TrayChoice.startedMs = trayNowMs();
    gX11TrayChoice.hostSeenAtMs = -1;
    if (mode != kX11TrayModeXembed)
        sniConnect();
}

void x11TrayChoiceWant(bool wanted, const char* tip) {
    TrayChoice& c = gX11TrayChoice;
    c.wanted = wanted;
    snprintf(c.tip, sizeof c.tip, "%s", tip);
    if (c.shown == kX11TraySni)
        sniSet(wanted, tip);
    else if (c.shown == kX11TrayXembed)
        x11TrayWant(wanted, tip);
}

void x11TrayChoiceUpdate() {
    TrayChoice& c = gX11TrayChoice;
    SniHost host = c.mode == kX11TrayModeXembed ? SniHost{true, false, false} : sniHost();
    int64_t now = trayNowMs();
    // The last moment a host is known to have been there: now while there is one, and the
    // first update that finds it gone (rounds come only with events, so an earlier one may be
    // long past).
    if (host.shown || c.hostNow)
        c.hostSeenAtMs = now;
    c.hostNow = host.shown;
    X11TrayFacts facts = {c.mode, host.known,  host.shown,    c.shown,
                          now,    c.startedMs, c.hostSeenAtMs};
    showAs(x11TrayChoose(facts));
}

int32_t x11TrayChoiceWaitMs() {
    const TrayChoice& c = gX11TrayChoice;
    int64_t now = trayNowMs();
    int64_t due = -1;
    if (c.mode == kX11TrayModeAuto && c.shown == kX11TrayNone)
        due = c.startedMs + kFirstAnswerMs;
    else if (c.mode == kX11TrayModeAuto && c.shown == kX11TraySni && !c.hostNow &&
             c.hostSeenAtMs >= 0)
        due = c.hostSeenAtMs + kHostGoneGraceMs; // the XEmbed icon then, unless a host came back
    if (due < 0)
        return -1;
    return due <= now ? 0 : (int32_t)(due - now);
}

void x11TrayChoiceEnd() {
    if (gX11TrayChoice.mode != kX11TrayModeXembed)
        sniDisconnect();
    gX11TrayChoice = TrayChoice{};
}
