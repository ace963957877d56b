// From report descriptors of typical devices to the settings, or to the sentence that says why
// the settings cannot describe them. The command line printed is read back by the program's own
// parser and validation: what the probe prints means to the program what the probe found.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "descriptors.h"
#include "probe/find_settings.h"
#include "probe/hid_descriptor.h"
#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

HidDescriptor gDescriptor;

// The 16 settings a device needs, in the order of the printed command line.
struct Expected {
    int32_t vid, pid, cfg, intf, end, len, rep, xp, vx, yp, vy, t1, t2, t3, mx, my;
};

struct Layout {
    const char* name;
    std::vector<uint8_t> descriptor;
    DeviceAddress address;
    Expected expected; // when `refusal` is empty
    const char* refusal;
};

// The settings the program gets from a printed command line.
Settings programReads(const std::string& line) {
    CommandLineArguments arguments = splitCommandLine(line.c_str());
    Settings settings;
    // The first word is the program's name, which the splitting drops as it does for the
    // program.
    parseCommandLine(arguments, settings);
    validateSettings(settings);
    releaseCommandLine(arguments);
    return settings;
}

class FindSettings : public ::testing::TestWithParam<Layout> {};

TEST_P(FindSettings, GivesTheSettingsOrTheRefusal) {
    const Layout& layout = GetParam();
    char message[256] = "";
    ASSERT_TRUE(parseHidDescriptor(layout.descriptor.data(), layout.descriptor.size(), gDescriptor,
                                   message, sizeof message))
        << message;
    FoundSettings found;
    char reason[400] = "";
    bool ok = findSettings(gDescriptor, layout.address, found, reason, sizeof reason);
    if (layout.refusal[0] != '\0') {
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(reason), layout.refusal);
        return;
    }
    ASSERT_TRUE(ok) << reason;
    char line[256];
    formatCommandLine(found.settings, line, sizeof line);
    Settings s = programReads(line);
    const Expected& e = layout.expected;
    Expected got = {s.vid, s.pid, s.cfg, s.intf, s.end, s.len, s.rep, s.xp,
                    s.vx,  s.yp,  s.vy,  s.t1,   s.t2,  s.t3,  s.mx,  s.my};
    const int32_t* g = &got.vid;
    const int32_t* w = &e.vid;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g[i], w[i]) << "setting " << i << " of " << line;
    // The settings not printed keep their defaults.
    EXPECT_EQ(s.wts, 10);
    EXPECT_EQ(s.tot, 500);
    EXPECT_EQ(s.dx, 1);
    EXPECT_EQ(s.tx, 0);
}

const DeviceAddress kDefaultAddress = {0x172F, 0x0032, 1, 0, 0x81};

INSTANTIATE_TEST_SUITE_P(
    Devices, FindSettings,
    ::testing::Values(
        Layout{"DefaultDevice",
               kDefaultTablet,
               kDefaultAddress,
               {0x172F, 0x32, 1, 0, 0x81, 8, 0x10, 16, 16, 32, 16, 8, 9, 10, 10000, 6000},
               ""},
        Layout{"PenWithTipBarrelEraser",
               kPenDigitizer,
               {0x056A, 0x00D1, 1, 0, 0x81},
               {0x056A, 0xD1, 1, 0, 0x81, 8, 2, 32, 16, 48, 16, 8, 9, 10, 32767, 18000},
               ""},
        Layout{"TouchScreenParksMissingButtonsOnAZeroIdBit",
               kTouchScreen,
               {0x0EEF, 0x0001, 1, 0, 0x81},
               {0x0EEF, 1, 1, 0, 0x81, 8, 1, 24, 16, 40, 16, 8, 1, 1, 4095, 4095},
               ""},
        Layout{"AbsolutePointerWithPaddingInByteZero",
               kAbsolutePointerPadded,
               {0x1234, 0x5678, 2, 1, 0x82},
               {0x1234, 0x5678, 2, 1, 0x82, 6, 0, 8, 16, 24, 16, 40, 41, 42, 4095, 4095},
               ""},
        Layout{"AbsolutePointerWithButtonsInByteZero",
               kAbsolutePointerNoId,
               {0x0627, 0x0001, 1, 0, 0x81},
               {},
               "The reports carry no report ID, and byte 0 holds Button 1 (bits 0 to 2): the "
               "program takes byte 0 as a fixed report ID and drops every report where it "
               "differs, so a changing byte 0 cannot be described."},
        Layout{"TwelveBitFieldsSharingAByte",
               kPacked12Bit,
               kDefaultAddress,
               {},
               "Y at bit 28 (byte 3, bit 4), 12 bits does not start on a byte boundary: the "
               "program reads a field from bit 0 of its first byte."},
        Layout{"RelativeMouse",
               kRelativeMouse,
               kDefaultAddress,
               {},
               "X at bit 16 (byte 2, bit 0), 8 bits is relative (a mouse): the program needs "
               "absolute positions."},
        Layout{"XAndYInDifferentReports",
               {0x05, 0x01, 0x85, 0x01, 0x09, 0x30, 0x75, 0x10, 0x95, 0x01, 0x26,
                0xFF, 0x0F, 0x81, 0x02, 0x85, 0x02, 0x09, 0x31, 0x81, 0x02},
               kDefaultAddress,
               {},
               "X is in report 1 and Y in report 2: the program reads both from one report."},
        Layout{"SignedAxes",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x16, 0x00,
                0x80, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02},
               kDefaultAddress,
               {},
               "X at bit 8 (byte 1, bit 0), 16 bits is signed (logical minimum -32768): the "
               "program reads fields without sign."},
        Layout{"ReportLongerThan64Bytes",
               {0x85, 0x04, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F, 0x75,
                0x10, 0x95, 0x02, 0x81, 0x02, 0x75, 0x08, 0x95, 0x3D, 0x81, 0x03},
               kDefaultAddress,
               {},
               "Report 4 is 66 bytes long: the program reads reports of at most 64 bytes."},
        Layout{"ButtonsAsAnArray",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F,
                0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29,
                0x03, 0x25, 0x03, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00},
               kDefaultAddress,
               {},
               "The left button (Button 1) is reported as an array entry of 8 bits, not as one "
               "bit: "
               "the program reads each button as a single bit."},
        Layout{"NoPointerAtAll",
               {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29,
                0xE7, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0},
               kDefaultAddress,
               {},
               "No input report has absolute X and Y (Generic Desktop usages 0x30 and 0x31): "
               "this is not a pointing device the program can drive."}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(FindSettingsDefaults, TheDefaultDevicesDescriptorGivesExactlyTheDefaults) {
    char message[256];
    ASSERT_TRUE(parseHidDescriptor(kDefaultTablet.data(), kDefaultTablet.size(), gDescriptor,
                                   message, sizeof message));
    FoundSettings found;
    char reason[256];
    ASSERT_TRUE(findSettings(gDescriptor, kDefaultAddress, found, reason, sizeof reason));
    char line[256];
    formatCommandLine(found.settings, line, sizeof line);
    EXPECT_STREQ(line, "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x10 "
                       "/xp:16 /vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:10000 /my:6000");
    Settings s = programReads(line);
    for (const SettingKey& row : kSettingKeys)
        EXPECT_EQ(s.*row.slot, row.defaultValue) << row.key;
}

TEST(FindSettingsChoice, APenReportIsPreferredToAMouseReportOfTheSameDevice) {
    // Report 1: an absolute mouse; report 2: the default device's pen report (ID 0x10 there).
    std::vector<uint8_t> both = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01,
                                 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF,
                                 0x0F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0};
    both.insert(both.end(), kDefaultTablet.begin(), kDefaultTablet.end());
    char message[256];
    ASSERT_TRUE(parseHidDescriptor(both.data(), both.size(), gDescriptor, message, sizeof message))
        << message;
    FoundSettings found;
    char reason[256];
    ASSERT_TRUE(findSettings(gDescriptor, kDefaultAddress, found, reason, sizeof reason));
    EXPECT_EQ(found.settings.rep, 0x10);
    EXPECT_EQ(found.settings.mx, 10000);
}

} // namespace
