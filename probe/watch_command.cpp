// stylara-probe watch <settings>: every transfer in hex with what the program makes of it: the
// decoded X, Y and buttons and the pixel on the primary monitor, or why it drops the transfer.
// The device is opened, read and closed by the program's own link; decoding and mapping are the
// program's own too, without moving the pointer (watch_screen.h). Of the desktop it asks the
// screen size only: no pointer device, no tray icon, no bus name.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pointer/decode.h"
#include "pointer/inject.h"
#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/session.h"
#include "probe/watch_screen.h"
#include "settings/settings.h"
#include "usb/device_link.h"

namespace {

// Formats one transfer and its reading (the pixel placed for an accepted one) into `line`.
void describe(int16_t count, const RawSample* sample, uint32_t width, int32_t x, int32_t y,
              char* line, size_t size) {
    size_t used = 0;
    int32_t shown = count < 0 ? 0 : count > kReportBufferSize ? kReportBufferSize : count;
    for (int32_t i = 0; i < shown && used < size; ++i)
        used += static_cast<size_t>(snprintf(line + used, size - used, "%02x ", gReportBuffer[i]));
    if (used >= size)
        return;
    if (sample == nullptr) {
        if (count < gSettings.len)
            snprintf(line + used, size - used, "| dropped: %d bytes, /len:%d", count,
                     gSettings.len);
        else
            snprintf(line + used, size - used, "| dropped: byte 0 is 0x%02x, /rep:0x%02x",
                     gReportBuffer[0], gSettings.rep);
        return;
    }
    char buttons[4] = {(sample->buttons & 1u) ? 'L' : '-', (sample->buttons & 2u) ? 'R' : '-',
                       (sample->buttons & 4u) ? 'M' : '-', 0};
    int written =
        snprintf(line + used, size - used, "| x %d y %d buttons %s", sample->x, sample->y, buttons);
    used += static_cast<size_t>(written);
    if (used < size) {
        if (width == 0)
            snprintf(line + used, size - used, " | no display");
        else
            snprintf(line + used, size - used, " | pixel %d,%d", x, y);
    }
}

} // namespace

int runWatch(int argc, char** argv) {
    // --count N: end after N transfers that brought bytes (scripts and tests).
    int64_t limit = -1;
    const ProbeOption options[] = {{"--count", &limit}};
    if (!takeArguments("watch", argc, argv, options, 1))
        return kExitUsage;
    CommandLineArguments arguments = {argc, argv};
    parseCommandLine(arguments, gSettings);
    gLayout = validateSettings(gSettings);
    uint32_t width = 0;
    uint32_t height = 0;
    watchMeasureScreen(&width, &height);
    catchStopSignals();
    if (!openSessionDevice())
        return kExitNoDevice;
    bool terminal = isatty(STDOUT_FILENO) != 0;
    fprintf(stderr,
            "stylara-probe: watching %04x:%04x endpoint 0x%02x, %u x %u pixels; Ctrl-C ends\n",
            static_cast<uint32_t>(gSettings.vid), static_cast<uint32_t>(gSettings.pid),
            static_cast<uint32_t>(gSettings.end), width, height);
    gPointerState = PointerState{0, 0, 0};
    int exitCode = kExitFound;
    int64_t seen = 0;
    size_t shownLength = 0; // of the line on the terminal, which the next one overwrites
    while (!stopRequested() && (limit < 0 || seen < limit)) {
        int16_t count = readReport(gDeviceLink);
        if (count == -19) { // ENODEV: unplugged
            fprintf(stderr, "%sstylara-probe: the device is gone\n", terminal ? "\n" : "");
            exitCode = kExitNoDevice;
            break;
        }
        if (count <= 0)
            continue; // a time-out or a failed read: the program drops it the same way
        ++seen;
        RawSample sample = {0, 0, 0};
        bool accepted = decodeReport(count, gReportBuffer, sample);
        int32_t x = 0, y = 0;
        if (accepted)
            watchMapSample(sample, width, height, &x, &y);
        char line[400];
        describe(count, accepted ? &sample : nullptr, width, x, y, line, sizeof line);
        if (terminal) {
            // Blanks over the rest of a longer line before: every terminal takes them, also a
            // Windows console that reads no escape sequences.
            size_t length = strlen(line);
            printf("\r%s%*s", line, length < shownLength ? (int)(shownLength - length) : 0, "");
            shownLength = length;
        } else
            printf("%s\n", line);
        fflush(stdout);
    }
    if (terminal)
        printf("\n");
    closeSessionDevice();
    return exitCode;
}
