// A small program over the device link, for running in a separate process under
// stylara-usb-emulator: opens the device with the default settings, makes the number of reads
// given, prints each count with the first 8 bytes of the report buffer, closes, and exits with
// the code given (3 when no device could be opened).
//     usb_link_probe READS EXIT_CODE
#include "settings/settings.h"
#include "usb/device_link.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    int32_t reads = atoi(argv[1]);
    CommandLineArguments none = {0, nullptr};
    parseCommandLine(none, gSettings);
    bool opened = openDevice(gDeviceLink);
    printf("open %d\n", opened ? 1 : 0);
    if (!opened)
        return 3;
    for (int32_t i = 0; i < reads; ++i) {
        int16_t count = readReport(gDeviceLink);
        printf("read %d", count);
        for (int32_t b = 0; b < 8; ++b)
            printf(" %02x", gReportBuffer[b]);
        printf("\n");
    }
    closeDevice(gDeviceLink);
    return atoi(argv[2]);
}
