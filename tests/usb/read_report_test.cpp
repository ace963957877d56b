// One interrupt read per call, into the static report buffer; what reaches the library.
#include "usb_fixture.h"

#include <errno.h>

namespace {

// Each test adds one emulated tablet, queues its reports or failures, opens it through the shared
// gDeviceLink and calls readReport. The parameterised test then judges the libusb calls in the
// trace, the others mainly the returned counts and the bytes left in gReportBuffer. Queued entries
// are used up in order, one per read, so the order of the set-up calls fixes what each later read
// returns. The fixture restores default settings, trace and buffer before each test, so a test
// sets only what it changes.
constexpr uint16_t kVendor = 0x172F;
constexpr uint16_t kProduct = 0x0032;

// Settings that reach the library at their low 16 bits (or whole, for the endpoint of reset
// and halt clear). Every row delivers a report at once, so that even a time-out of 0 (which
// libusb 0.1 takes as "no time-out") returns.
struct ArgumentCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // A pointer to member lets one test body change whichever setting the row is about.
    int32_t Settings::*slot;
    int32_t value;
    const char* expectedCall; // the line the trace must hold
};

class LowBitsTest : public UsbTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(LowBitsTest, ReachesTheLibraryAs) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    usbEmuReport(tablet, 0, {0x01, 2, 3, 4, 5, 6, 7, 8});
    // Has to come before the open, since some rows check calls that take their arguments while the
    // device is being opened.
    gSettings.*(GetParam().slot) = GetParam().value;
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    readReport(gDeviceLink);
    // Closing comes before the count because the row for the released interface looks for a call
    // that closing makes.
    closeDevice(gDeviceLink);
    EXPECT_EQ(countCalls(GetParam().expectedCall), 1) << traceText();
}

// The low 16 bits are the value modulo 65536: 70000 - 65536 = 4464, and 65536 leaves 0. 40000 is
// above 32767, so a signed 16-bit step on the way would turn it into -25536. The endpoint value
// 0x10081 has three rows because one run passes it on in three ways: whole to reset and halt
// clear, which answer -22 (-EINVAL), and as 0x81 to the read.
INSTANTIATE_TEST_SUITE_P(
    Settings, LowBitsTest,
    ::testing::Values(ArgumentCase{"tot_70000_is_4464", &Settings::tot, 70000,
                                   "usb_interrupt_read(#1, ep=0x81, size=8, timeout=4464) = 8"},
                      ArgumentCase{"tot_65536_is_0", &Settings::tot, 65536,
                                   "usb_interrupt_read(#1, ep=0x81, size=8, timeout=0) = 8"},
                      ArgumentCase{"tot_40000_not_sign_extended", &Settings::tot, 40000,
                                   "usb_interrupt_read(#1, ep=0x81, size=8, timeout=40000) = 8"},
                      ArgumentCase{"len_0_asks_for_nothing", &Settings::len, 0,
                                   "usb_interrupt_read(#1, ep=0x81, size=0, timeout=500) = 0"},
                      ArgumentCase{"len_64", &Settings::len, 64,
                                   "usb_interrupt_read(#1, ep=0x81, size=64, timeout=500) = 8"},
                      ArgumentCase{"end_whole_to_reset", &Settings::end, 0x81 + 65536,
                                   "usb_resetep(#1, 0x10081) = -22"},
                      ArgumentCase{"end_whole_to_halt_clear", &Settings::end, 0x81 + 65536,
                                   "usb_clear_halt(#1, 0x10081) = -22"},
                      ArgumentCase{"end_low_bits_to_read", &Settings::end, 0x81 + 65536,
                                   "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8"},
                      ArgumentCase{"cfg_low_bits", &Settings::cfg, 1 + 65536,
                                   "usb_set_configuration(#1, 1) = 0"},
                      ArgumentCase{"int_low_bits_claimed", &Settings::intf, 65536,
                                   "usb_claim_interface(#1, 0) = 0"},
                      ArgumentCase{"int_low_bits_released", &Settings::intf, 65536,
                                   "usb_release_interface(#1, 0) = 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, TransferCountHandedOverAsSigned16Bits) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    // Only the low 16 bits survive, read as signed: 0x10000 gives 0, 0x8000 gives -32768, 0x1FFFF
    // gives 0xFFFF or -1, and 0x10008 gives 8. A small negative error such as -110 passes
    // unchanged.
    const int32_t scripted[] = {0x10000, 0x8000, 0x1FFFF, 0x10008, -110};
    const int16_t expected[] = {0, -32768, -1, 8, -110};
    for (int32_t i = 0; i < 5; ++i) {
        usbEmuReport(tablet, 0, {0x01, 2, 3, 4, 5, 6, 7, 8});
        usbWrapScriptResult(UsbCall::interruptRead, scripted[i]);
    }
    // No close follows; forgetScan closes a handle left open before the next test in the same
    // process.
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(readReport(gDeviceLink), expected[i]) << "row " << i;
}

TEST_F(UsbTest, FailedShortAndTimedOutReadsLeaveTheRestOfTheBuffer) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    // Kept short because the last read has to wait it out in full.
    gSettings.tot = 50;
    usbEmuReport(tablet, 0, {0x01, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    usbEmuReport(tablet, 0, {0x02, 0x21, 0x22}); // short
    usbEmuFail(tablet, 0, EPROTO);
    // then nothing: the next read times out
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    // Marks the bytes beyond the first report, so that a write past its 8 bytes would show.
    memset(gReportBuffer + 8, 0xAA, sizeof gReportBuffer - 8);

    EXPECT_EQ(readReport(gDeviceLink), 8);
    EXPECT_EQ(readReport(gDeviceLink), 3);
    // Three bytes of the short report, five left from the first one, then two untouched marker
    // bytes.
    const uint8_t afterShort[10] = {0x02, 0x21, 0x22, 0x13, 0x14, 0x15, 0x16, 0x17, 0xAA, 0xAA};
    EXPECT_EQ(memcmp(gReportBuffer, afterShort, sizeof afterShort), 0);
    // The expected value depends on the library: -EPROTO over libusb 0.1, -EIO over the layer.
    EXPECT_EQ(readReport(gDeviceLink), refusedReadResult(EPROTO));
    EXPECT_EQ(readReport(gDeviceLink), -ETIMEDOUT);
    // The same bytes again: neither the failed nor the timed-out read may clear or alter the last
    // report.
    EXPECT_EQ(memcmp(gReportBuffer, afterShort, sizeof afterShort), 0);
    for (size_t i = 10; i < sizeof gReportBuffer; ++i)
        ASSERT_EQ(gReportBuffer[i], 0xAA) << "byte " << i;
}

TEST_F(UsbTest, UnpluggedDeviceFailsEveryReadAndStillCloses) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    gSettings.tot = 1000; // the waiting read ends with the unplug, long before this
    usbEmuReport(tablet, 0, {0x01, 2, 3, 4, 5, 6, 7, 8});
    // While the second read waits (over the layer: before it, see usb_fixture.h).
    usbEmuUnplug(tablet, kLayeredLibrary ? 0 : 20);
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    EXPECT_EQ(readReport(gDeviceLink), 8);
    // Repeated because the first of these reads may already be waiting when the device goes, while
    // the later ones start with it gone.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readReport(gDeviceLink), -ENODEV) << "read " << i;
    closeDevice(gDeviceLink);
    // -19 is -ENODEV: the release fails on the missing device, and the handle must be closed all
    // the same.
    EXPECT_EQ(countCalls("usb_release_interface(#1, 0) = -19"), 1) << traceText();
    EXPECT_EQ(countCalls("usb_close(#1) = 0"), 1) << traceText();
    EXPECT_EQ(usbEmuOpenHandles(tablet), 0);
}

} // namespace
