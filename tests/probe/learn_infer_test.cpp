// The learner's inference on recordings of typical layouts: the settings found, read back by the
// program's own parser, and how sure it says it is; and the refusals.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "probe/learn_infer.h"
#include "synthetic_device.h"

namespace {

// Turns synthetic pen layouts into recordings, runs inferSettings on them and compares the
// settings, the certainty or the refusal sentence that comes back. The parameterised cases use
// whole recordings, while the tests after them first drop, empty or add reports. The two objects
// here are shared by all the tests, so each test sets up gRecording before it calls inferSettings
// and reads gResult only after a call that succeeded.
LearnRecording gRecording;
LearnResult gResult;

// Holds nothing but int32_t members, so it has no padding and can be compared with memcmp. The
// order matters twice: the case rows and the copy from Settings both fill it by position.
struct Learned {
    int32_t len, rep, xp, vx, yp, vy, t1, t2, t3, mx, my;
};

// A non-empty refusal switches the test to its other path, where expected and certainty are not
// looked at; such rows carry {} and kLearnGuess as fillers.
struct LearnCase {
    const char* name;
    SyntheticLayout layout;
    Learned expected; // when `refusal` is empty
    LearnCertainty certainty;
    const char* refusal;
};

// Does not come from the recording: inference has to carry it over, which the test checks on vid
// and end.
const DeviceAddress kAddress = {0x1234, 0x5678, 1, 0, 0x81};

class Learn : public ::testing::TestWithParam<LearnCase> {};

TEST_P(Learn, FindsTheLayoutFromTheRecording) {
    const LearnCase& c = GetParam();
    toRecording(syntheticRecording(c.layout), gRecording);
    char reason[400] = "";
    bool ok = inferSettings(gRecording, kAddress, gResult, reason, sizeof reason);
    // Compares the whole sentence and returns before gResult is read, since a refused recording
    // has no settings to check.
    if (c.refusal[0] != '\0') {
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(reason), c.refusal);
        return;
    }
    ASSERT_TRUE(ok) << reason;
    const Settings& s = gResult.settings;
    Learned got = {s.len, s.rep, s.xp, s.vx, s.yp, s.vy, s.t1, s.t2, s.t3, s.mx, s.my};
    // One comparison covers all eleven values but cannot tell which differs, so the failure text
    // prints each of them with the learner's note.
    EXPECT_EQ(memcmp(&got, &c.expected, sizeof got), 0)
        << "len " << s.len << " rep " << s.rep << " xp " << s.xp << " vx " << s.vx << " yp " << s.yp
        << " vy " << s.vy << " t " << s.t1 << "," << s.t2 << "," << s.t3 << " max " << s.mx << ","
        << s.my << "\n"
        << gResult.note;
    EXPECT_EQ(s.vid, 0x1234);
    EXPECT_EQ(s.end, 0x81);
    EXPECT_EQ(gResult.certainty, c.certainty) << gResult.note;
}

// Layout rows begin with report ID and length, expected rows with length and report ID: {0x10, 8,
// ...} becomes {8, 0x10, ...}. A button given as -1 still gets a bit in the result, 42 for the
// third in TwelveBitFieldsOnByteBoundaries and 25 for both in EightBitYBeforeX. In
// TwelveBitFieldsSharingAByte X covers bits 8 to 19, so Y starts at bit 20, the middle of byte 2,
// and is refused.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Learn,
    ::testing::Values(
        LearnCase{"DefaultDevice",
                  {0x10, 8, 16, 16, 32, 16, {8, 9, 10}, 13, -1, 10000, 6000},
                  {8, 0x10, 16, 16, 32, 16, 8, 9, 10, 10000, 6000},
                  kLearnSure,
                  ""},
        // X 12 bits from byte 1, Y 12 bits from byte 3, tip and barrel in byte 5, no middle
        // button: the unused top nibbles of X and Y are never set, so 16-bit fields read the same.
        LearnCase{"TwelveBitFieldsOnByteBoundaries",
                  {2, 8, 8, 12, 24, 12, {40, 41, -1}, 44, -1, 4095, 4095},
                  {8, 2, 8, 16, 24, 16, 40, 41, 42, 4095, 4095},
                  kLearnSure,
                  ""},
        LearnCase{"PenWithPressureBelowX",
                  {2, 8, 32, 16, 48, 16, {8, 9, 10}, 12, 16, 32767, 18000},
                  {8, 2, 32, 16, 48, 16, 8, 9, 10, 32767, 18000},
                  kLearnLikely, // the pressure's steady bits rise with the tip
                  ""},
        LearnCase{"EightBitYBeforeX",
                  {5, 4, 16, 8, 8, 8, {24, -1, -1}, -1, -1, 255, 200},
                  {4, 5, 16, 8, 8, 8, 24, 25, 25, 255, 200},
                  kLearnLikely,
                  ""},
        LearnCase{"TwelveBitFieldsSharingAByte",
                  {3, 5, 8, 12, 20, 12, {32, 33, -1}, -1, -1, 4095, 4095},
                  {},
                  kLearnGuess,
                  "Y goes on into byte 2, which it shares with another field: the program reads "
                  "a field from bit 0 of its first byte."},
        LearnCase{"ButtonsInByteZeroWithoutId",
                  {-1, 6, 8, 16, 24, 16, {0, 1, 2}, -1, -1, 32767, 32767},
                  {},
                  kLearnGuess,
                  "Byte 0 changed from 0x00 to 0x01 while the left button was pressed: the "
                  "program takes byte 0 as a fixed report ID, so this button cannot be "
                  "described."}),
    [](const ::testing::TestParamInfo<LearnCase>& info) { return std::string(info.param.name); });

TEST(LearnRefusals, AMissingCornerIsNamed) {
    SyntheticLayout layout = {0x10, 8, 16, 16, 32, 16, {8, 9, 10}, -1, -1, 10000, 6000};
    std::vector<SyntheticReport> reports = syntheticRecording(layout);
    std::vector<SyntheticReport> kept;
    for (const SyntheticReport& r : reports)
        if (r.phase != kLearnTopRight)
            kept.push_back(r);
    toRecording(kept, gRecording);
    char reason[400];
    EXPECT_FALSE(inferSettings(gRecording, kAddress, gResult, reason, sizeof reason));
    EXPECT_STREQ(reason, "No 8-byte reports were recorded for the step \"Touch the TOP-RIGHT "
                         "corner, hold a moment, then lift\".");
}

TEST(LearnRefusals, AnEmptyRecordingIsRefused) {
    // Clears the count alone, so the refusal has to follow from the count and not from what else
    // the recording holds.
    gRecording.count = 0;
    char reason[400];
    EXPECT_FALSE(inferSettings(gRecording, kAddress, gResult, reason, sizeof reason));
    EXPECT_STREQ(reason, "No reports were recorded at the corners.");
}

TEST(LearnCertaintyTest, CornersThatOverlapMakeItAGuess) {
    // Half the top-left reports sit at the top-right: the decoder puts them in the wrong corner.
    SyntheticLayout layout = {0x10, 8, 16, 16, 32, 16, {8, 9, 10}, -1, -1, 10000, 6000};
    std::vector<SyntheticReport> reports = syntheticRecording(layout);
    // A separate copy, because appending to the vector being iterated could invalidate the loop's
    // iterators.
    std::vector<SyntheticReport> moved = reports;
    int32_t stray = 0;
    for (const SyntheticReport& r : reports)
        if (r.phase == kLearnTopRight && stray++ < 3)
            moved.push_back({kLearnTopLeft, r.bytes});
    toRecording(moved, gRecording);
    char reason[400];
    ASSERT_TRUE(inferSettings(gRecording, kAddress, gResult, reason, sizeof reason)) << reason;
    EXPECT_EQ(gResult.settings.xp, 16);
    // The layout must still be found; what has to drop is the certainty, and any level below sure
    // passes.
    EXPECT_NE(gResult.certainty, kLearnSure) << gResult.note;
}

} // namespace
