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

// Checks the way from a raw report descriptor to a printed command line and back. A descriptor is
// parsed into the shared gDescriptor, findSettings turns it and a device address into settings or
// a refusal, and formatCommandLine prints the settings; programReads then parses that line again
// so that the two sets can be compared key by key. The table of layouts covers both outcomes, and
// the tests after it pin the defaults, the note and the choice between two reports. Each test
// parses its own descriptor before it uses gDescriptor, so none depends on what another left
// there.
HidDescriptor gDescriptor;

struct Layout {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<uint8_t> descriptor;
    DeviceAddress address;
    // Its beginning also selects the outcome tested: text that starts with "stylara " is a command
    // line, and anything else is taken as the sentence of a refusal.
    const char* expected; // the whole command line ("stylara /vid:..."), or the refusal
};

// The settings the program gets from a printed command line.
Settings programReads(const std::string& line) {
    CommandLineArguments arguments = splitCommandLine(line.c_str());
    Settings settings;
    // The first word is the program's name, which the splitting drops as it does for the
    // program.
    parseCommandLine(arguments, settings);
    // Validation runs before the comparison, so a printed value that it would change shows up as a
    // difference from what was found.
    validateSettings(settings);
    // The arguments are given back before the caller compares anything; the settings returned are
    // read after that.
    releaseCommandLine(arguments);
    return settings;
}

// A pen with report ID 1: one 1-bit field per digitizer switch usage given (Digitizer page), up
// to 8, padding to the byte, then X and Y 0..4095 in 16 bits each.
std::vector<uint8_t> penWithSwitches(const std::vector<uint8_t>& switches) {
    // The report ID fills byte 0, so the first switch is at bit 8, the next at bit 9 and so on in
    // the order given. The byte of switches ends at bit 15, which puts X at bit 16 and Y at bit
    // 32, and the report is 1 + 1 + 2 + 2 = 6 bytes long: the /xp:16, /yp:32 and /len:6 of the
    // expected lines.
    std::vector<uint8_t> d = {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01};
    for (uint8_t usage : switches) {
        d.push_back(0x09);
        d.push_back(usage);
    }
    // The switches and their padding together make 8 bits: five switches get 3 bits of padding,
    // four get 4. This keeps X at bit 16 for every number of switches up to 8; with 9, the
    // subtraction would wrap to 255 in the cast.
    std::vector<uint8_t> tail = {0x15, 0x00, 0x25, 0x01,
                                 0x75, 0x01, 0x95, static_cast<uint8_t>(switches.size()),
                                 0x81, 0x02, 0x95, static_cast<uint8_t>(8 - switches.size()),
                                 0x81, 0x03, 0x05, 0x01,
                                 0x09, 0x30, 0x09, 0x31,
                                 0x26, 0xFF, 0x0F, 0x75,
                                 0x10, 0x95, 0x02, 0x81,
                                 0x02, 0xC0};
    // The usages pushed above must come before these items, because in a HID descriptor a usage
    // applies to the next field declared after it.
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

// Holds no state of its own; the row under test comes from GetParam.
class FindSettings : public ::testing::TestWithParam<Layout> {};

// A refusal must match its sentence exactly and ends the test there. A success must match the
// printed line, and then the line must mean the same settings once the program's parser has read
// it.
TEST_P(FindSettings, GivesTheWholeCommandLineOrTheRefusal) {
    const Layout& layout = GetParam();
    char message[256] = "";
    ASSERT_TRUE(parseHidDescriptor(layout.descriptor.data(), layout.descriptor.size(), gDescriptor,
                                   message, sizeof message))
        << message;
    FoundSettings found;
    char reason[400] = "";
    bool ok = findSettings(gDescriptor, layout.address, found, reason, sizeof reason);
    std::string expected = layout.expected;
    // Searching backwards from position 0 can match only at position 0, so this is a test for the
    // prefix.
    if (expected.rfind("stylara ", 0) != 0) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(reason), expected);
        // After a refusal there are no settings to print or compare.
        return;
    }
    // Stops here on an unexpected refusal and shows its reason, since the steps below need the
    // found settings.
    ASSERT_TRUE(ok) << reason;
    char line[256];
    formatCommandLine(found.settings, line, sizeof line);
    EXPECT_EQ(std::string(line), expected) << found.note;
    // What the line means to the program is what was found; the settings not printed keep
    // their defaults.
    Settings s = programReads(line);
    // Going through the key table, not a list written here, brings a setting added to kSettingKeys
    // into the comparison without a change to this test.
    for (const SettingKey& row : kSettingKeys) {
        const Settings& f = found.settings;
        EXPECT_EQ(s.*row.slot, f.*row.slot) << row.key << " of " << line;
        // The slash and colon make the search match a whole key: "/t1:" is found in the default
        // line, but a bare "t1" could match inside other text. For a key that is not printed, the
        // program falls back on its default, so the found value must already be that default or
        // the line would lose it.
        if (strstr(line, (std::string("/") + row.key + ":").c_str()) == nullptr) {
            EXPECT_EQ(f.*row.slot, row.defaultValue) << row.key;
        }
    }
}

// The five values come back unchanged as the first five keys of the line: /vid, /pid, /cfg, /int
// and /end.
const DeviceAddress kDefaultAddress = {0x172F, 0x0032, 1, 0, 0x81};
// Positions count bits from the start of the report, with the report ID in bits 0 to 7. So /xp:16
// with /vx:16 is bytes 2 and 3, /yp:32 is bytes 4 and 5, and /t1:8, /t2:9 and /t3:10 are the three
// lowest bits of byte 1.
const char kDefaultLine[] = "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 "
                            "/rep:0x10 /xp:16 /vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:10000 "
                            "/my:6000";

// The rows that give a line come first, then the refusals. A button the device lacks still needs a
// position, so it gets a bit that is never set. With report ID 0x01 (binary 01), bit 1 of byte 0
// is always 0, hence /t2:1 /t3:1 for the touch screen; with ID 0x02 (binary 10) it is bit 0, hence
// /t3:0 for the array-coded pen. For the middle button, the secondary barrel switch at bit 12 wins
// over the tablet pick at bit 11, and that one over the eraser at bit 10.
INSTANTIATE_TEST_SUITE_P(
    Devices, FindSettings,
    ::testing::Values(
        Layout{"DefaultDevice", kDefaultTablet, kDefaultAddress, kDefaultLine},
        Layout{"DefaultDeviceAsTheKernelPresentsItInSysfs", kDefaultTabletSysfs, kDefaultAddress,
               kDefaultLine},
        Layout{"PenWithTipBarrelEraser",
               kPenDigitizer,
               {0x056A, 0x00D1, 1, 0, 0x81},
               "stylara /vid:0x056A /pid:0x00D1 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x02 /xp:32 "
               "/vx:16 /yp:48 /vy:16 /t1:8 /t2:9 /t3:10 /mx:32767 /my:18000"},
        Layout{"ArrayCodedPenWithAThirdUsageOfValue3",
               kArrayPen,
               {0x1234, 0x00A1, 1, 0, 0x81},
               "stylara /vid:0x1234 /pid:0x00A1 /cfg:1 /int:0 /end:0x81 /len:6 /rep:0x02 /xp:16 "
               "/vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:0 /mx:32767 /my:32767"},
        Layout{"TabletPickPen",
               kTabletPickPen,
               {0x1234, 0x00A2, 1, 0, 0x81},
               "stylara /vid:0x1234 /pid:0x00A2 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x07 /xp:16 "
               "/vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:20000 /my:12500"},
        Layout{"PenWithA64BitSerialNumber",
               kSerialNumberPen,
               {0x1234, 0x00A3, 1, 0, 0x81},
               "stylara /vid:0x1234 /pid:0x00A3 /cfg:1 /int:0 /end:0x81 /len:17 /rep:0x08 /xp:80 "
               "/vx:16 /yp:96 /vy:16 /t1:8 /t2:9 /t3:10 /mx:9600 /my:7200"},
        // Tip, Barrel, Eraser, Tablet Pick, Secondary Barrel Switch in bits 8-12.
        Layout{"MiddleIsTheSecondaryBarrelSwitchFirst",
               penWithSwitches({0x42, 0x44, 0x45, 0x46, 0x5A}), kDefaultAddress,
               "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:6 /rep:0x01 /xp:16 "
               "/vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:12 /mx:4095 /my:4095"},
        Layout{"MiddleIsTheTabletPickBeforeTheEraser", penWithSwitches({0x42, 0x44, 0x45, 0x46}),
               kDefaultAddress,
               "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:6 /rep:0x01 /xp:16 "
               "/vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:11 /mx:4095 /my:4095"},
        Layout{"TouchScreenParksMissingButtonsOnAZeroIdBit",
               kTouchScreen,
               {0x0EEF, 0x0001, 1, 0, 0x81},
               "stylara /vid:0x0EEF /pid:0x0001 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x01 /xp:24 "
               "/vx:16 /yp:40 /vy:16 /t1:8 /t2:1 /t3:1 /mx:4095 /my:4095"},
        Layout{"AbsolutePointerWithPaddingInByteZero",
               kAbsolutePointerPadded,
               {0x1234, 0x5678, 2, 1, 0x82},
               "stylara /vid:0x1234 /pid:0x5678 /cfg:2 /int:1 /end:0x82 /len:6 /rep:0x00 /xp:8 "
               "/vx:16 /yp:24 /vy:16 /t1:40 /t2:41 /t3:42 /mx:4095 /my:4095"},
        // Buttons 1-3 as an 8-bit array with values 0..3: Button 1 is value 0, no bit, so the
        // left button points at bit 2 of the array (value 4, above its range); Button 2 and
        // Button 3 are values 1 and 2, bits 0 and 1.
        Layout{"ButtonArrayWithButton1AtValue0",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F,
                0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29,
                0x03, 0x25, 0x03, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00},
               kDefaultAddress,
               "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:6 /rep:0x01 /xp:8 "
               "/vx:16 /yp:24 /vy:16 /t1:42 /t2:40 /t3:41 /mx:4095 /my:4095"},
        // Tip, Barrel, Invert and Eraser as one 4-bit array entry of values 1..4: the Eraser's
        // value 4 is bit 2 of the array, the middle button; Invert's 3 is no button.
        Layout{"ArrayCodedPenWithTheMiddleButtonAtValue4",
               {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x42, 0x09, 0x44, 0x09, 0x3C,
                0x09, 0x45, 0x15, 0x01, 0x25, 0x04, 0x75, 0x04, 0x95, 0x01, 0x81, 0x00, 0x09, 0x32,
                0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x81, 0x02, 0x95, 0x03, 0x81, 0x03, 0x05, 0x01,
                0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0},
               kDefaultAddress,
               "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:6 /rep:0x01 /xp:16 "
               "/vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:4095 /my:4095"},
        Layout{"AbsolutePointerWithButtonsInByteZero",
               kAbsolutePointerNoId,
               {0x0627, 0x0001, 1, 0, 0x81},
               "The reports carry no report ID, and byte 0 holds Button 1 (bits 0 to 2): the "
               "program takes byte 0 as a fixed report ID and drops every report where it "
               "differs, so a changing byte 0 cannot be described."},
        Layout{"TwelveBitFieldsSharingAByte", kPacked12Bit, kDefaultAddress,
               "Y at bit 28 (byte 3, bit 4), 12 bits does not start on a byte boundary: the "
               "program reads a field from bit 0 of its first byte."},
        Layout{"RelativeMouse", kRelativeMouse, kDefaultAddress,
               "X at bit 16 (byte 2, bit 0), 8 bits is relative (a mouse): the program needs "
               "absolute positions."},
        Layout{"XAndYInDifferentReports",
               {0x05, 0x01, 0x85, 0x01, 0x09, 0x30, 0x75, 0x10, 0x95, 0x01, 0x26,
                0xFF, 0x0F, 0x81, 0x02, 0x85, 0x02, 0x09, 0x31, 0x81, 0x02},
               kDefaultAddress,
               "X is in report 1 and Y in report 2: the program reads both from one report."},
        Layout{"SignedAxes",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x16, 0x00,
                0x80, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02},
               kDefaultAddress,
               "X at bit 8 (byte 1, bit 0), 16 bits is signed (logical minimum -32768): the "
               "program reads fields without sign."},
        Layout{"AxesWiderThan32Bits",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F, 0x75, 0x40, 0x95,
                0x02, 0x81, 0x02},
               kDefaultAddress,
               "X at bit 8 (byte 1, bit 0), 64 bits is wider than 32 bits: the program reads "
               "fields of at most 32 bits."},
        Layout{"ReportLongerThan64Bytes",
               {0x85, 0x04, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F, 0x75,
                0x10, 0x95, 0x02, 0x81, 0x02, 0x75, 0x08, 0x95, 0x3D, 0x81, 0x03},
               kDefaultAddress,
               "Report 4 is 66 bytes long: the program reads reports of at most 64 bytes."},
        Layout{"ButtonsInAnArrayOfTwoEntries",
               {0x85, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x0F,
                0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29,
                0x03, 0x15, 0x01, 0x25, 0x03, 0x75, 0x08, 0x95, 0x02, 0x81, 0x00},
               kDefaultAddress,
               "The left button (Button 1) is reported in an array of 2 entries, any of which "
               "may hold it: the program reads each button as one fixed bit."},
        Layout{"TipSwitchAsATwoBitValue",
               {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x42, 0x25, 0x03, 0x75,
                0x02, 0x95, 0x01, 0x81, 0x02, 0x75, 0x06, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30,
                0x09, 0x31, 0x26, 0xFF, 0x0F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0},
               kDefaultAddress,
               "The left button (Tip Switch) is reported as a value of 2 bits, not as one bit: "
               "the program reads each button as a single bit."},
        Layout{"NoPointerAtAll",
               {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29,
                0xE7, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0},
               kDefaultAddress,
               "No input report has absolute X and Y (Generic Desktop usages 0x30 and 0x31): "
               "this is not a pointing device the program can drive."}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// The default device's own descriptor and the one the kernel shows for it in sysfs both give
// exactly the program's defaults, all 22 of them.
TEST(FindSettingsDefaults, BothDescriptorsOfTheDefaultDeviceGiveExactlyTheDefaults) {
    // The list holds pointers, so the two vectors are not copied. Both descriptors must lead to
    // the same line, although the sysfs one reports the buttons as an array and not as separate
    // bits.
    for (const std::vector<uint8_t>* descriptor : {&kDefaultTablet, &kDefaultTabletSysfs}) {
        char message[256];
        ASSERT_TRUE(parseHidDescriptor(descriptor->data(), descriptor->size(), gDescriptor, message,
                                       sizeof message));
        FoundSettings found;
        char reason[256];
        ASSERT_TRUE(findSettings(gDescriptor, kDefaultAddress, found, reason, sizeof reason));
        char line[256];
        formatCommandLine(found.settings, line, sizeof line);
        // Compares the text; EXPECT_EQ on two character arrays would compare their addresses.
        EXPECT_STREQ(line, kDefaultLine);
        Settings s = programReads(line);
        // Stricter than the table's test: here each key, printed or not, must equal its default
        // after the line has been read back.
        for (const SettingKey& row : kSettingKeys)
            EXPECT_EQ(s.*row.slot, row.defaultValue) << row.key;
    }
}

// An array field reports the number of the pressed button, while the program tests single bits.
// Value 1 is binary 01 and sets bit 8 alone, and value 2 is binary 10 and sets bit 9 alone, so
// both work as buttons. Value 3 is binary 11 and sets both bits, which reads as left and right
// together. Bit 10 would need a value of 4, above the range 1..3, so it stays 0 and can stand for
// the missing middle button.
TEST(FindSettingsNotes, AButtonArraySaysWhatACombinedValueMeansToTheProgram) {
    char message[256];
    ASSERT_TRUE(parseHidDescriptor(kDefaultTabletSysfs.data(), kDefaultTabletSysfs.size(),
                                   gDescriptor, message, sizeof message));
    FoundSettings found;
    char reason[256];
    ASSERT_TRUE(findSettings(gDescriptor, kDefaultAddress, found, reason, sizeof reason));
    // The whole note is compared, with its line breaks and the "# " that begins each line, so a
    // change of wording in findSettings has to be made here as well.
    EXPECT_STREQ(found.note,
                 "# Pen, report ID 16, 8 bytes; X: bits 16-31 (0..10000), Y: bits 32-47 "
                 "(0..6000)\n"
                 "# left button: Tip Switch (value 1 of the array), bit 8\n"
                 "# right button: Barrel Switch (value 2 of the array), bit 9\n"
                 "# middle button: none (Tablet Pick is value 3 of the array, not one bit); t3 "
                 "points at bit 10, always 0\n"
                 "# the buttons are one array field (bits 8-11, values 1..3), read as single "
                 "bits; a combined value such as 3 (Tablet Pick) reads as the left and the "
                 "right button down together\n");
}

TEST(FindSettingsChoice, APenReportIsPreferredToAMouseReportOfTheSameDevice) {
    // Report 1: an absolute mouse; report 2: the default device's pen report (ID 0x10 there).
    std::vector<uint8_t> both = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01,
                                 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF,
                                 0x0F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0};
    // The pen's descriptor is put last on purpose: a search that simply took the first report with
    // absolute X and Y would settle on the mouse's report 1. The IDs 1 and 0x10 differ, so the two
    // reports stay separate in the joined descriptor.
    both.insert(both.end(), kDefaultTablet.begin(), kDefaultTablet.end());
    char message[256];
    ASSERT_TRUE(parseHidDescriptor(both.data(), both.size(), gDescriptor, message, sizeof message))
        << message;
    FoundSettings found;
    char reason[256];
    ASSERT_TRUE(findSettings(gDescriptor, kDefaultAddress, found, reason, sizeof reason));
    // The ID shows which report was chosen, and the X maximum below, the same 10000 as in
    // kDefaultLine, shows that the axis was taken from that report too.
    EXPECT_EQ(found.settings.rep, 0x10);
    EXPECT_EQ(found.settings.mx, 10000);
}

} // namespace
