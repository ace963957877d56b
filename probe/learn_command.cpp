// stylara-probe learn: a guided recording through the program's own link, then the inference.
// Each step waits for the device's first report, records until the device has been quiet for a
// while (or Enter is pressed on a terminal), and goes on to the next step. The interface is picked
// in a fresh process and Enter is read in each system's own way (learn_pick.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/learn_infer.h"
#include "probe/learn_pick.h"
#include "probe/session.h"
#include "settings/settings.h"
#include "usb/device_link.h"

namespace {

struct LearnTiming {
    int64_t waitMs;  // for the first report of a step
    int64_t quietMs; // without reports that ends a step
};

// Records one step into `recording`; false when the device went away or a stop was asked.
bool recordStep(LearnPhase phase, const LearnTiming& timing, LearnRecording& recording) {
    fprintf(stderr, "stylara-probe: step %d of %d: %s%s\n", phase + 1, kLearnPhaseCount,
            learnPhasePrompt(phase), isatty(STDIN_FILENO) != 0 ? " (Enter: next step)" : "");
    int64_t started = monotonicMs();
    int64_t lastReport = -1;
    int32_t taken = 0;
    while (!stopRequested()) {
        int64_t now = monotonicMs();
        if (lastReport < 0 && now - started > timing.waitMs)
            break;
        if (lastReport >= 0 && now - lastReport > timing.quietMs)
            break;
        if (enterPressed())
            break;
        int16_t count = readReport(gDeviceLink);
        if (count == -19)
            return false;
        if (count <= 0)
            continue;
        lastReport = monotonicMs();
        if (recording.count == kLearnMaxReports)
            continue;
        LearnReport& r = recording.reports[recording.count++];
        r.phase = phase;
        r.length = static_cast<uint8_t>(count > 64 ? 64 : count);
        memcpy(r.bytes, gReportBuffer, sizeof r.bytes);
        ++taken;
    }
    fprintf(stderr, "stylara-probe:   %d reports\n", taken);
    return !stopRequested();
}

} // namespace

// The interface to learn from: the one named, else the only one with an interrupt IN endpoint
// that is no hub.
bool pickInterface(const DeviceChoice& choice, const Survey& survey, DeviceAddress& address,
                   uint16_t& packet) {
    int32_t matches = 0;
    for (InterfaceWalk w = {}; nextChosenInterface(choice, survey, w);) {
        const SurveyDevice& d = *w.device;
        const SurveyInterface& in = *w.surveyed;
        if (in.interfaceClass == 0x09)
            continue;
        if (matches++ == 0) {
            address = {d.vendor, d.product, d.configuration, in.number, w.endpoint};
            for (int32_t e = 0; e < in.endpointCount; ++e)
                if (in.endpoints[e].address == w.endpoint)
                    packet = in.endpoints[e].maxPacketSize;
        }
    }
    if (matches == 1)
        return true;
    fprintf(stderr,
            matches == 0 ? "stylara-probe: no device with an interrupt IN endpoint to learn "
                           "from\n"
                         : "stylara-probe: %d interfaces could be the one; name it with /vid:, "
                           "/pid: (and /int:), see `stylara-probe list`\n",
            matches);
    return false;
}

int runLearn(int argc, char** argv) {
    LearnTiming timing = {20000, 1000};
    const ProbeOption options[] = {{"--wait", &timing.waitMs}, {"--quiet", &timing.quietMs}};
    if (!takeArguments("learn", argc, argv, options, 2))
        return kExitUsage;
    DeviceChoice choice = readDeviceChoice(argc, argv);
    DeviceAddress address = {};
    uint16_t packet = 64;
    if (!pickInFreshProcess(choice, address, packet))
        return kExitNoDevice;

    // The program's link with the interface's numbers, reading whole packets (at most 64
    // bytes) and coming back every 100 ms to look at the clock.
    startSettings(address, gSettings);
    gSettings.len = packet == 0 || packet > 64 ? 64 : packet;
    gSettings.tot = 100;
    gLayout = validateSettings(gSettings);
    catchStopSignals();
    if (!openSessionDevice())
        return kExitNoDevice;

    static LearnRecording recording;
    recording.count = 0;
    bool complete = true;
    for (int32_t p = 0; p < kLearnPhaseCount && complete; ++p)
        complete = recordStep(static_cast<LearnPhase>(p), timing, recording);
    closeSessionDevice();
    if (!complete) {
        fprintf(stderr, "stylara-probe: the recording ended early (%s)\n",
                stopRequested() ? "stopped" : "the device is gone");
        return kExitNoDevice;
    }

    static LearnResult result;
    char reason[400];
    if (!inferSettings(recording, address, result, reason, sizeof reason)) {
        fprintf(stderr, "stylara-probe: %s\n", reason);
        return kExitCannotDescribe;
    }
    char line[256];
    formatCommandLine(result.settings, line, sizeof line);
    printf("# %04x:%04x interface %u, learned from %d reports\n%s%s\n", address.vendor,
           address.product, address.interfaceNumber, recording.count, result.note, line);
    return kExitFound;
}
