// Finding, opening and preparing the device, against emulated devices and the real libusb 0.1.
#include "usb_fixture.h"

#include <errno.h>

namespace {

constexpr uint16_t kVendor = 0x172F;
constexpr uint16_t kProduct = 0x0032;

TEST_F(UsbTest, DefaultsConfigureClaimResetClearReadAndClose) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    usbEmuAddDevice(1, 3, 0x046D, 0xC077); // another device on the bus, left alone
    usbEmuReport(tablet, 0, {0x01, 0x10, 0x27, 0x70, 0x17, 0x01, 0x00, 0x00});

    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    EXPECT_EQ(gDeviceLink.interfaceNumber, 0);
    EXPECT_EQ(usbEmuConfiguration(tablet), 1);
    EXPECT_EQ(usbEmuClaimedInterface(tablet), 0);

    EXPECT_EQ(readReport(gDeviceLink), 8);
    EXPECT_EQ(usbWrapLastReadBuffer(), reinterpret_cast<const char*>(gReportBuffer));
    const uint8_t expected[8] = {0x01, 0x10, 0x27, 0x70, 0x17, 0x01, 0x00, 0x00};
    EXPECT_EQ(memcmp(gReportBuffer, expected, sizeof expected), 0);

    closeDevice(gDeviceLink);
    EXPECT_EQ(usbEmuClaimedInterface(tablet), -1);
    EXPECT_EQ(usbEmuOpenHandles(tablet), 0);

    std::vector<std::string> lines = calls();
    // The other device's place in the walk depends on the library's order; it is not opened.
    std::vector<std::string> expectedCalls = {
        "usb_init()",
        "usb_find_busses() = 1",
        "usb_find_devices() = 2",
        "usb_get_busses() = 001",
        "usb_open(001/002 172f:0032) = #1",
        "usb_set_configuration(#1, 1) = 0",
        "usb_claim_interface(#1, 0) = 0",
        "usb_resetep(#1, 0x81) = 0",
        "usb_clear_halt(#1, 0x81) = 0",
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8",
        "usb_release_interface(#1, 0) = 0",
        "usb_close(#1) = 0",
    };
    EXPECT_EQ(lines, expectedCalls) << traceText();
}

// IDs compared whole: a setting above 65535 matches no device, even one whose 16-bit ID equals
// the setting's low bits.
struct IdCase {
    const char* name;
    int32_t vid;
    int32_t pid;
};

class IdMatchTest : public UsbTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdMatchTest, AboveSixteenBitsMatchesNothing) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    gSettings.vid = GetParam().vid;
    gSettings.pid = GetParam().pid;
    EXPECT_FALSE(openDevice(gDeviceLink));
    EXPECT_EQ(gDeviceLink.handle, nullptr);
    EXPECT_EQ(countCalls("usb_open("), 0) << traceText();
    EXPECT_EQ(usbEmuOpenHandles(tablet), 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, IdMatchTest,
                         ::testing::Values(IdCase{"vid", 0x172F + 0x10000, 0x0032},
                                           IdCase{"pid", 0x172F, 0x0032 + 0x10000},
                                           IdCase{"both", 0x7FFF172F, 0x7FFF0032}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two matching devices on one bus; the first in the library's order refuses one step.
struct RefusalCase {
    const char* name;
    UsbEmuRefusals refusals;
    const char* refusedLine; // the call that fails on the first device
};

class FirstRefusesTest : public UsbTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FirstRefusesTest, FirstClosedSecondUsed) {
    int a = usbEmuAddDevice(1, 2, kVendor, kProduct);
    int b = usbEmuAddDevice(1, 3, kVendor, kProduct);
    FirstListedRefusal refusal = {kVendor, kProduct, GetParam().refusals, false, ""};
    usbWrapSetBussesHook(refuseFirstListed, &refusal);

    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    int refused = refusal.seen == "001/002" ? a : b;
    int used = refused == a ? b : a;
    EXPECT_EQ(usbEmuOpenHandles(refused), 0) << "the refusing device was not closed";
    EXPECT_EQ(usbEmuClaimedInterface(used), 0);
    EXPECT_EQ(usbEmuOpenHandles(used), 1);

    std::vector<std::string> opens = traceLines({"usb_open(", "usb_close("});
    ASSERT_EQ(opens.size(), 3u) << traceText();
    EXPECT_EQ(opens[0], "usb_open(" + refusal.seen + " 172f:0032) = #1");
    EXPECT_EQ(opens[1], "usb_close(#1) = 0");
    EXPECT_EQ(opens[2], "usb_open(" + usbEmuDeviceName(used) + " 172f:0032) = #2");
    EXPECT_EQ(countCalls(GetParam().refusedLine), 1) << traceText();
    // Devices after the one used are not looked at; the used one is reset and cleared.
    EXPECT_EQ(countCalls("usb_resetep(#2, 0x81) = 0"), 1) << traceText();
    EXPECT_EQ(countCalls("usb_resetep(#1"), 0) << traceText();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FirstRefusesTest,
    ::testing::Values(
        RefusalCase{"configuration", {EBUSY, 0, 0, 0}, "usb_set_configuration(#1, 1) = -16"},
        RefusalCase{"interface", {0, EBUSY, 0, 0}, "usb_claim_interface(#1, 0) = -16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, EveryMatchRefusingLeavesNothingOpen) {
    int a = usbEmuAddDevice(1, 2, kVendor, kProduct);
    int b = usbEmuAddDevice(2, 2, kVendor, kProduct);
    usbEmuSetRefusals(a, {EBUSY, 0, 0, 0});
    usbEmuSetRefusals(b, {0, EBUSY, 0, 0});
    EXPECT_FALSE(openDevice(gDeviceLink));
    EXPECT_EQ(gDeviceLink.handle, nullptr);
    EXPECT_EQ(countCalls("usb_open("), 2) << traceText();
    EXPECT_EQ(countCalls("usb_close("), 2) << traceText();
    EXPECT_EQ(usbEmuOpenHandles(a), 0);
    EXPECT_EQ(usbEmuOpenHandles(b), 0);
}

TEST_F(UsbTest, DeviceWithoutHandleIsPassedOver) {
    usbEmuAddDevice(1, 2, kVendor, kProduct);
    usbEmuAddDevice(1, 3, kVendor, kProduct);
    usbWrapScriptOpenFailure();
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    std::vector<std::string> opens = traceLines({"usb_open(", "usb_close("});
    ASSERT_EQ(opens.size(), 2u) << traceText();
    EXPECT_NE(opens[0].find("= null (scripted)"), std::string::npos) << opens[0];
    EXPECT_NE(opens[1].find("= #1"), std::string::npos) << opens[1]; // nothing closed between
}

TEST_F(UsbTest, MatchOnTheSecondBusIsFound) {
    // Both busses hold a match; the one on the first bus in the library's order refuses its
    // interface, so the walk has to go on to the next bus.
    usbEmuAddDevice(1, 2, 0x046D, 0xC077);
    usbEmuAddDevice(1, 3, kVendor, kProduct);
    usbEmuAddDevice(2, 2, kVendor, kProduct);
    FirstListedRefusal refusal = {kVendor, kProduct, {0, EBUSY, 0, 0}, true, ""};
    usbWrapSetBussesHook(refuseFirstListed, &refusal);

    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    std::vector<std::string> opens = traceLines({"usb_open("});
    ASSERT_EQ(opens.size(), 2u) << traceText();
    EXPECT_EQ(opens[0].substr(9, 3), refusal.seen.substr(0, 3));
    EXPECT_NE(opens[1].substr(9, 3), refusal.seen.substr(0, 3)) << "stayed on the first bus";
}

// The bus walk visits at most as many busses as usb_find_busses reported, and never more than
// the list holds. Every bus but the last (in list order) has a match that refuses its interface;
// with allRefuse the last one refuses too, so only the end of the list stops the walk.
struct BusCountCase {
    const char* name;
    int32_t busCount;
    bool allRefuse;
    int opens;
    bool found;
};

class BusCountTest : public UsbTest, public ::testing::WithParamInterface<BusCountCase> {};

TEST_P(BusCountTest, WalkBoundedByCountAndList) {
    for (uint8_t bus = 1; bus <= 3; ++bus) {
        int device = usbEmuAddDevice(bus, 2, kVendor, kProduct);
        if (GetParam().allRefuse)
            usbEmuSetRefusals(device, {0, EBUSY, 0, 0});
    }
    FirstListedRefusal refusal = {kVendor, kProduct, {0, EBUSY, 0, 0}, true, ""};
    usbWrapSetBussesHook(refuseFirstListed, &refusal);
    usbWrapScriptResult(UsbCall::findBusses, GetParam().busCount);

    EXPECT_EQ(openDevice(gDeviceLink), GetParam().found) << traceText();
    EXPECT_EQ(countCalls("usb_open("), GetParam().opens) << traceText();
    EXPECT_EQ(countCalls("usb_close("), GetParam().opens - (GetParam().found ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Counts, BusCountTest,
                         ::testing::Values(BusCountCase{"one", 1, false, 1, false},
                                           BusCountCase{"two", 2, false, 2, false},
                                           BusCountCase{"three", 3, false, 3, true},
                                           BusCountCase{"more_than_listed", 7, false, 3, true},
                                           BusCountCase{"more_than_listed_none_usable", 7, true, 3,
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, NoDeviceAtAll) {
    EXPECT_FALSE(openDevice(gDeviceLink));
    EXPECT_EQ(gDeviceLink.handle, nullptr);
    EXPECT_EQ(countCalls("usb_get_busses("), 0) << traceText();
    EXPECT_EQ(countCalls("usb_find_devices("), 1) << "both scans are always made";
}

// Results taken as signed 16-bit: the low 16 bits, sign-extended. A count of 0 or less ends the
// search before usb_get_busses; a step result below 0 rejects the device.
struct ResultCase {
    const char* name;
    UsbCall call;
    int32_t result;
    bool found;
};

class SixteenBitResultTest : public UsbTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SixteenBitResultTest, LowBitsSignExtended) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    usbWrapScriptResult(GetParam().call, GetParam().result);
    EXPECT_EQ(openDevice(gDeviceLink), GetParam().found) << traceText();
    bool scan = GetParam().call == UsbCall::findBusses || GetParam().call == UsbCall::findDevices;
    if (scan) {
        EXPECT_EQ(countCalls("usb_find_devices("), 1);
        EXPECT_EQ(countCalls("usb_get_busses("), GetParam().found ? 1 : 0) << traceText();
    }
    if (!GetParam().found) {
        EXPECT_EQ(usbEmuOpenHandles(tablet), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, SixteenBitResultTest,
    ::testing::Values(
        ResultCase{"busses_0x10000_is_0", UsbCall::findBusses, 0x10000, false},
        ResultCase{"busses_0x8000_is_negative", UsbCall::findBusses, 0x8000, false},
        ResultCase{"busses_0x1FFFF_is_minus_1", UsbCall::findBusses, 0x1FFFF, false},
        ResultCase{"busses_0x10001_is_1", UsbCall::findBusses, 0x10001, true},
        ResultCase{"devices_0x10000_is_0", UsbCall::findDevices, 0x10000, false},
        ResultCase{"devices_0x8000_is_negative", UsbCall::findDevices, 0x8000, false},
        ResultCase{"devices_0x7FFF_is_positive", UsbCall::findDevices, 0x7FFF, true},
        ResultCase{"configuration_0x10000_is_0", UsbCall::setConfiguration, 0x10000, true},
        ResultCase{"configuration_0x8000_rejects", UsbCall::setConfiguration, 0x8000, false},
        ResultCase{"interface_0x1FFFF_rejects", UsbCall::claimInterface, 0x1FFFF, false},
        ResultCase{"interface_0xFFFF0000_is_0", UsbCall::claimInterface,
                   static_cast<int32_t>(0xFFFF0000u), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, FailingResetAndHaltClearDoNotRejectTheDevice) {
    int tablet = usbEmuAddDevice(1, 2, kVendor, kProduct);
    usbEmuSetRefusals(tablet, {0, 0, EIO, EPIPE});
    usbEmuReport(tablet, 0, {0x01, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(openDevice(gDeviceLink)) << traceText();
    EXPECT_EQ(
        countCalls("usb_resetep(#1, 0x81) = " + std::to_string(refusedResetResult(EIO, EPIPE))), 1)
        << traceText();
    EXPECT_EQ(
        countCalls("usb_clear_halt(#1, 0x81) = " + std::to_string(refusedHaltClearResult(EPIPE))),
        1)
        << traceText();
    EXPECT_EQ(readReport(gDeviceLink), 8);
}

} // namespace
