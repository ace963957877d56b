// The report descriptor parser: what it makes of well-formed items, and a clear refusal of every
// malformed one without a read outside the descriptor (each case sits in a heap block of exactly
// its size, so AddressSanitizer sees a read past its end).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "descriptors.h"
#include "probe/hid_descriptor.h"

namespace {

HidDescriptor gDescriptor;

struct Parsed {
    bool ok;
    std::string message;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty())
        memcpy(exact.get(), bytes.data(), bytes.size());
    char message[256];
    memset(message, 'x', sizeof message);
    bool ok = parseHidDescriptor(exact.get(), bytes.size(), gDescriptor, message, sizeof message);
    return {ok, message};
}

struct Malformed {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message; // the whole sentence
};

class MalformedDescriptor : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDescriptor, IsRefusedWithItsPlace) {
    Parsed result = parse(GetParam().bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDescriptor,
    ::testing::Values(
        Malformed{"TruncatedShortItem",
                  {0x05, 0x01, 0x05},
                  "report descriptor, byte 2: item needs 1 data bytes, only 0 left"},
        Malformed{"TruncatedFourByteItem",
                  {0x05, 0x01, 0x27, 0x01, 0x02},
                  "report descriptor, byte 2: item needs 4 data bytes, only 2 left"},
        Malformed{"LongItemHeaderCut",
                  {0xFE, 0x02},
                  "report descriptor, byte 0: long item header cut off by the end of the "
                  "descriptor"},
        Malformed{"LongItemPastTheEnd",
                  {0x05, 0x01, 0xFE, 0x05, 0x10, 0x01},
                  "report descriptor, byte 2: long item of 5 data bytes runs past the end (1 "
                  "left)"},
        Malformed{"ReportSizeZero",
                  {0x95, 0x01, 0x81, 0x02},
                  "report descriptor, byte 2: Input item with a report size of 0 bits"},
        Malformed{"ReportSizeOverflows",
                  {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x95, 0x01, 0xB1, 0x02},
                  "report descriptor, byte 7: report count 1 of 4294967295-bit fields makes the "
                  "report longer than 16384 bytes"},
        Malformed{"ReportCountOverflows",
                  {0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
                  "report descriptor, byte 7: report count 4294967295 of 32-bit fields makes "
                  "the report longer than 16384 bytes"},
        Malformed{"CountsAddUpPastTheLimit",
                  {0x75, 0x20, 0x96, 0x00, 0x10, 0x81, 0x02, 0x95, 0x01, 0x81, 0x02},
                  "report descriptor, byte 9: report count 1 of 32-bit fields makes the report "
                  "longer than 16384 bytes"},
        Malformed{"PushPastItsDepth", std::vector<uint8_t>(9, 0xA4),
                  "report descriptor, byte 8: Push nested deeper than 8"},
        Malformed{"PopWithoutPush",
                  {0x05, 0x01, 0xB4},
                  "report descriptor, byte 2: Pop without a Push before it"},
        Malformed{"CollectionLeftOpen",
                  {0x05, 0x01, 0xA1, 0x01, 0xA1, 0x00, 0xC0},
                  "report descriptor, byte 2: collection never closed (the descriptor ends with "
                  "1 open)"},
        Malformed{"EndWithoutCollection",
                  {0xC0},
                  "report descriptor, byte 0: End Collection without an open collection"},
        Malformed{"ReportIdZero",
                  {0x85, 0x00},
                  "report descriptor, byte 0: report ID 0 (IDs are 1 to 255)"},
        Malformed{"ReportIdAbove255",
                  {0x86, 0x00, 0x01},
                  "report descriptor, byte 0: report ID 256 (IDs are 1 to 255)"},
        Malformed{"MixedIds",
                  {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02},
                  "report descriptor, byte 8: a main item mixes reports with and without a "
                  "report ID"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(MalformedDescriptorDepth, CollectionsNestedTooDeepAreRefused) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kHidMaxCollectionDepth + 1; ++i) {
        bytes.push_back(0xA1);
        bytes.push_back(0x02);
    }
    Parsed result = parse(bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "report descriptor, byte 32: collections nested deeper than 16");
}

TEST(MalformedDescriptorDepth, EveryCutOfAGoodDescriptorEndsCleanly) {
    // Cut after each byte: either a clean parse of what is there or a refusal, never a read
    // past the cut.
    for (size_t cut = 0; cut <= kPenDigitizer.size(); ++cut) {
        std::vector<uint8_t> head(kPenDigitizer.begin(), kPenDigitizer.begin() + cut);
        Parsed result = parse(head);
        if (!result.ok) {
            EXPECT_EQ(result.message.rfind("report descriptor, byte ", 0), 0u) << cut;
        }
    }
}

const HidField* fieldWithUsage(uint32_t usage) {
    for (int32_t i = 0; i < gDescriptor.fieldCount; ++i)
        for (uint32_t e = 0; e < gDescriptor.fields[i].count; ++e)
            if (hidElementUsage(gDescriptor.fields[i], e) == usage)
                return &gDescriptor.fields[i];
    return nullptr;
}

TEST(HidDescriptor, PenFieldsCarryTheirPositionsRangesAndCollections) {
    ASSERT_TRUE(parse(kPenDigitizer).ok);
    EXPECT_TRUE(gDescriptor.usesReportIds);
    const HidField* x = fieldWithUsage(hidUsage(0x01, 0x30));
    const HidField* y = fieldWithUsage(hidUsage(0x01, 0x31));
    const HidField* pressure = fieldWithUsage(hidUsage(0x0D, 0x30));
    const HidField* eraser = fieldWithUsage(hidUsage(0x0D, 0x45));
    ASSERT_TRUE(x && y && pressure && eraser);
    EXPECT_EQ(x->reportId, 2);
    EXPECT_EQ(x->bitOffset, 24u);
    EXPECT_EQ(x->size, 16u);
    EXPECT_EQ(x->logicalMaximum, 32767);
    EXPECT_EQ(y->bitOffset, 40u);
    EXPECT_EQ(y->logicalMaximum, 18000);
    EXPECT_EQ(pressure->bitOffset, 8u);
    EXPECT_EQ(pressure->logicalMaximum, 1023);
    EXPECT_EQ(x->application, hidUsage(0x0D, 0x02));
    EXPECT_EQ(x->collection, hidUsage(0x0D, 0x20));
    // Four switches in one field: element 2 is the eraser.
    EXPECT_EQ(hidElementUsage(*eraser, 2), hidUsage(0x0D, 0x45));
    EXPECT_EQ(eraser->bitOffset, 0u);
    EXPECT_EQ(hidReportBits(gDescriptor, kHidInput, 2), 56u);
}

TEST(HidDescriptor, FieldsWiderThan32BitsTakeTheirBitsInTheReport) {
    // The serial number pen: 8 bits of switches and padding, a 64-bit serial number, X, Y and
    // pressure of 16 bits, 8 bits of battery strength.
    ASSERT_TRUE(parse(kSerialNumberPen).ok);
    const HidField* serial = fieldWithUsage(hidUsage(0x0D, 0x5B));
    const HidField* x = fieldWithUsage(hidUsage(0x01, 0x30));
    ASSERT_TRUE(serial && x);
    EXPECT_EQ(serial->bitOffset, 8u);
    EXPECT_EQ(serial->size, 64u);
    EXPECT_EQ(serial->logicalMaximum, 2147483647);
    EXPECT_EQ(x->bitOffset, 72u);
    EXPECT_EQ(hidReportBits(gDescriptor, kHidInput, 8), 128u);
    // A feature of 33 bits and one of 1000 bits after it.
    ASSERT_TRUE(parse({0x75, 0x21, 0x95, 0x01, 0xB1, 0x02, 0x76, 0xE8, 0x03, 0xB1, 0x02}).ok);
    ASSERT_EQ(gDescriptor.fieldCount, 2);
    EXPECT_EQ(gDescriptor.fields[1].bitOffset, 33u);
    EXPECT_EQ(hidReportBits(gDescriptor, kHidFeature, 0), 1033u);
}

TEST(HidDescriptor, ShortItemsWithoutDataAreZero) {
    // Collection, Logical Minimum and Input written without a data byte, in the array pen:
    // a physical collection, a minimum of 0 and an input of data, array, absolute.
    ASSERT_TRUE(parse(kArrayPen).ok);
    ASSERT_EQ(gDescriptor.fieldCount, 4);
    const HidField& buttons = gDescriptor.fields[0];
    EXPECT_EQ(buttons.flags, 0u);
    EXPECT_EQ(buttons.size, 2u);
    EXPECT_EQ(buttons.logicalMinimum, 1);
    EXPECT_EQ(buttons.logicalMaximum, 3);
    EXPECT_EQ(buttons.usageCount, 3);
    EXPECT_EQ(buttons.collection, hidUsage(0x0D, 0x20));
    EXPECT_EQ(gDescriptor.fields[1].logicalMinimum, 0);
    EXPECT_EQ(gDescriptor.fields[1].bitOffset, 2u);
}

TEST(HidDescriptor, PopRestoresTheGlobalsOfItsPush) {
    // Size 8 and page Button pushed; size 16 and page Generic Desktop inside; after the pop a
    // usage of one byte takes the Button page again and the field is 8 bits.
    ASSERT_TRUE(
        parse({0x85, 0x01, 0x05, 0x09, 0x75, 0x08, 0x95, 0x01, 0x15, 0x00, 0x25, 0x01, 0xA4,
               0x05, 0x01, 0x75, 0x10, 0x09, 0x30, 0x81, 0x02, 0xB4, 0x09, 0x02, 0x81, 0x02})
            .ok);
    ASSERT_EQ(gDescriptor.fieldCount, 2);
    EXPECT_EQ(gDescriptor.fields[0].size, 16u);
    EXPECT_EQ(gDescriptor.fields[0].usages[0], hidUsage(0x01, 0x30));
    EXPECT_EQ(gDescriptor.fields[1].size, 8u);
    EXPECT_EQ(gDescriptor.fields[1].bitOffset, 16u);
    EXPECT_EQ(gDescriptor.fields[1].usages[0], hidUsage(0x09, 0x02));
}

TEST(HidDescriptor, UsagesTakeThePageInEffectAtTheMainItemAndRangesExpand) {
    // Usage before Usage Page (the kernel applies the last page), a four-byte usage keeps its
    // own page, a range fills the elements, the last usage repeats past the list.
    ASSERT_TRUE(parse({0x09, 0x30, 0x05, 0x01, 0x0B, 0x42, 0x00, 0x0D, 0x00, 0x75, 0x08,
                       0x95, 0x02, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x75,
                       0x01, 0x95, 0x05, 0x81, 0x02, 0x75, 0x03, 0x95, 0x01, 0x81, 0x03})
                    .ok);
    ASSERT_EQ(gDescriptor.fieldCount, 3);
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[0], 0), hidUsage(0x01, 0x30));
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[0], 1), hidUsage(0x0D, 0x42));
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[1], 0), hidUsage(0x09, 1));
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[1], 2), hidUsage(0x09, 3));
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[1], 4), hidUsage(0x09, 3));
    EXPECT_EQ(gDescriptor.fields[2].flags & kHidConstant, kHidConstant);
    EXPECT_EQ(hidElementUsage(gDescriptor.fields[2], 0), 0u);
    EXPECT_FALSE(gDescriptor.usesReportIds);
    EXPECT_EQ(hidReportBits(gDescriptor, kHidInput, 0), 24u);
}

TEST(HidDescriptor, LogicalRangesAreSignedByTheirItemSize) {
    // -127..127 in one byte each; 0..0xFFFF written in two bytes reads as 65535, not -1.
    ASSERT_TRUE(parse({0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0x15, 0x00, 0x26,
                       0xFF, 0xFF, 0x75, 0x10, 0x81, 0x02})
                    .ok);
    ASSERT_EQ(gDescriptor.fieldCount, 2);
    EXPECT_EQ(gDescriptor.fields[0].logicalMinimum, -127);
    EXPECT_EQ(gDescriptor.fields[0].logicalMaximum, 127);
    EXPECT_EQ(gDescriptor.fields[0].flags & kHidRelative, kHidRelative);
    EXPECT_EQ(gDescriptor.fields[1].logicalMinimum, 0);
    EXPECT_EQ(gDescriptor.fields[1].logicalMaximum, 65535);
}

} // namespace
