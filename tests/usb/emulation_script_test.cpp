// The script text of the emulation: bad lines are refused, not half-applied silently.
#include "usb_fixture.h"

namespace {

class ScriptTest : public UsbTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptTest, BadLineRefused) {
    // The first line is valid, so the refusal must come from the line under test. It also gives
    // the "at" lines a device to belong to and the repeated "device 1 2" line something to clash
    // with.
    std::string text = std::string("device 1 2 172f:0032\n") + GetParam() + "\n";
    EXPECT_FALSE(usbEmuLoadScript(text.c_str())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Lines, ScriptTest,
                         ::testing::Values("device 0 2 172f:0032",   // bus 0
                                           "device 1 256 172f:0032", // address too large
                                           "device 1 3 172f",        // no product
                                           "device 1 3 1172f:0032",  // vendor above 16 bits
                                           "device 1 2 172f:0032",   // same bus and address
                                           "device 1 3 172f:0032 x", // unknown option
                                           "device 1 3 172f:0032 refuse-interface=",
                                           "at -1 unplug",    // before the first read
                                           "at 5 fail 0",     // no errno
                                           "at 5 report 1FF", // not a byte
                                           "at 5 report 1",   // one digit
                                           "at 5 unplug now", // trailing word
                                           "at 5 replug"));

TEST_F(UsbTest, ScriptBuildsDevicesAndEvents) {
    // An "at" line goes to the nearest device line above it: 01 Ff 00 to 001/002, and 09 to
    // 003/007. Comments, a trailing option and mixed-case hex digits are covered along the way.
    ASSERT_TRUE(usbEmuLoadScript("# two devices\n"
                                 "device 1 2 172f:0032 fail-reset=5  # comment\n"
                                 "at 0 report 01 Ff 00\n"
                                 "device 3 7 046d:c077\n"
                                 "at 0 report 09\n"
                                 "device 1 4 046d:c078\n"));
    ASSERT_EQ(usbEmuDeviceCount(), 3);
    EXPECT_EQ(usbEmuDeviceName(usbEmuFindDevice(3, 7)), "003/007");
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    // fail-reset=5 comes back as -5, and the device is opened all the same.
    EXPECT_EQ(countCalls("usb_resetep(#1, 0x81) = -5"), 1) << traceText();
    // The length of this device's own report, not the single byte queued for 003/007.
    EXPECT_EQ(readReport(gDeviceLink), 3);
    EXPECT_EQ(gReportBuffer[0], 0x01) << "events belong to the device declared above them";
    EXPECT_EQ(gReportBuffer[1], 0xFF);
}

TEST_F(UsbTest, ReadHookRunsWhileTheReadIsStillToCome) {
    int tablet = usbEmuAddDevice(1, 2, 0x172F, 0x0032);
    usbEmuReport(tablet, 0, {0x01, 2, 3, 4, 5, 6, 7, 8});
    struct Seen {
        int tablet;
        int32_t delivered;
        // Both results start at -1, so a hook that never ran fails the checks for 0 below.
        int traced;
    } seen = {tablet, -1, -1};
    // The hook is a plain function pointer, so the lambda can capture nothing and reaches seen
    // through the context; seen must live until the read is done.
    usbWrapSetReadHook(
        [](void* context) {
            Seen& s = *static_cast<Seen*>(context);
            s.delivered = usbEmuReadsDelivered(s.tablet);
            s.traced = static_cast<int>(traceLines({"usb_interrupt_read("}).size());
        },
        &seen);
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    EXPECT_EQ(readReport(gDeviceLink), 8);
    // The wrapper calls the hook before it forwards and records the read, so inside it both counts
    // are still 0; after the read the delivered count is 1.
    EXPECT_EQ(seen.delivered, 0);
    EXPECT_EQ(seen.traced, 0);
    EXPECT_EQ(usbEmuReadsDelivered(tablet), 1);
}

} // namespace
