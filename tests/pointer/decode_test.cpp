// Acceptance and field decoding of reports.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pointer/decode.h"
#include "settings_fixture.h"

namespace {

struct Transfer {
    int16_t count;
    std::vector<uint8_t> bytes; // written from index 0; the rest of the buffer keeps its content
};

struct Decoded {
    bool accepted;
    int32_t x;
    int32_t y;
    uint32_t buttons;
};

// The report buffer as the program holds it: zero at start, never cleared, each transfer
// overwriting only its own bytes.
class DecodeTest : public ::testing::Test {
  protected:
    void SetUp() override { memset(buffer, 0, sizeof buffer); }

    Decoded decode(const Transfer& transfer) {
        if (!transfer.bytes.empty())
            memcpy(buffer, transfer.bytes.data(), transfer.bytes.size());
        // A sample poisoned beforehand shows both a drop leaving it alone and an accepted
        // report filling every field.
        RawSample sample = {-7, -7, 0xEEu};
        bool accepted = decodeReport(transfer.count, buffer, sample);
        if (!accepted) {
            EXPECT_EQ(sample.x, -7);
            EXPECT_EQ(sample.y, -7);
            EXPECT_EQ(sample.buttons, 0xEEu);
            return {false, 0, 0, 0};
        }
        return {true, sample.x, sample.y, sample.buttons};
    }

    void expectDecoded(const Transfer& transfer, const Decoded& want) {
        Decoded got = decode(transfer);
        EXPECT_EQ(got.accepted, want.accepted);
        if (got.accepted && want.accepted) {
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.buttons, want.buttons);
        }
    }

    uint8_t buffer[64];
};

constexpr Decoded kDropped = {false, 0, 0, 0};

// The default layout, reports in sequence on the same buffer: each result depends only on the
// bytes of its own report.
TEST_F(DecodeTest, DefaultLayoutInSequence) {
    useSettings(defaultSettings());
    const struct {
        Transfer transfer;
        Decoded want;
    } rows[] = {
        {{8, {0x10, 0x05, 0x34, 0x12, 0x67, 0x05, 0x00, 0x00}}, {true, 4660, 1383, 5}},
        {{8, {0x10, 0x02, 0xFF, 0xFF, 0x70, 0x17, 0x00, 0x00}}, {true, 10000, 6000, 2}},
        {{8, {0x11, 0x05, 0x34, 0x12, 0x67, 0x05, 0x00, 0x00}}, kDropped}, // foreign ID
        {{7, {0x10, 0x05, 0x34, 0x12, 0x67, 0x05, 0x00}}, kDropped},       // one byte short
        {{-110, {}}, kDropped},                                            // timed out
        {{-32768, {}}, kDropped},
        {{0, {}}, kDropped},
        // Small values after large ones; bytes 6 and 7 and the other bits of byte 1 are not read.
        {{8, {0x10, 0xF8, 0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF}}, {true, 1, 2, 0}},
        {{8, {0x10, 0x07, 0x10, 0x27, 0x71, 0x17, 0x00, 0x00}}, {true, 10000, 6000, 7}},
        {{8, {0x10, 0x01, 0x11, 0x27, 0x00, 0x00, 0x00, 0x00}}, {true, 10000, 0, 1}},
        // More than len bytes (a count the library might report) is still a report.
        {{9, {0x10, 0x04, 0x0F, 0x27, 0x6F, 0x17, 0x00, 0x00, 0x99}}, {true, 9999, 5999, 4}},
        {{32767, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {true, 0, 0, 0}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        expectDecoded(rows[i].transfer, rows[i].want);
    }
}

// The report ID is byte 0 as 0 to 255 against the whole 32-bit rep; the count test comes first.
TEST_F(DecodeTest, ReportIdAndLength) {
    const struct {
        int32_t len;
        int32_t rep;
        Transfer transfer;
        bool accepted;
    } rows[] = {
        {8, 0x80, {8, {0x80}}, true}, // IDs from 0x80 up match (no signed char)
        {8, 0xFF, {8, {0xFF}}, true},
        {8, 0xFF, {8, {0x7F}}, false},
        {8, 0x110, {8, {0x10}}, false}, // rep above 255 never matches, not even its low byte
        {8, 256, {8, {0x00}}, false},
        {1, 16, {1, {0x10}}, true},
        {1, 16, {0, {}}, false},
        {64, 16, {64, {0x10}}, true},
        {64, 16, {63, {0x10}}, false},
        {100, 16, {64, {0x10}}, true}, // len is cut to the 64-byte buffer
        {0, 16, {0, {}}, false},       // with len 0 byte 0 is never written and stays 0
        {0, 0, {0, {}}, true},
        {0, 0, {-1, {}}, false},
        {0, 0, {-32768, {}}, false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        memset(buffer, 0, sizeof buffer);
        Settings settings = defaultSettings();
        settings.len = rows[i].len;
        settings.rep = rows[i].rep;
        useSettings(settings);
        EXPECT_EQ(decode(rows[i].transfer).accepted, rows[i].accepted);
    }
}

// Field positions count in whole bytes, widths are cut by the mask, values are pinned to the
// maximum from above only.
TEST_F(DecodeTest, FieldExtraction) {
    const struct {
        const char* what;
        int32_t len, xp, vx, yp, vy, mx, my, dx;
        std::vector<uint8_t> bytes; // byte 0 is the default ID 0x10
        int32_t x, y;
    } rows[] = {
        // xp 20 reads bytes 2 and 3 AND 0xFFF (bits 16 to 27), not bits 20 to 31.
        {"xp 20, vx 12",
         8,
         20,
         12,
         32,
         16,
         10000,
         6000,
         1,
         {0x10, 0, 0xBA, 0xDC, 0x0F, 0x00, 0, 0},
         0xCBA,
         0x000F},
        {"vx 9",
         8,
         16,
         9,
         32,
         16,
         10000,
         6000,
         1,
         {0x10, 0, 0xFF, 0xFF, 0x34, 0x12, 0, 0},
         0x1FF,
         0x1234},
        {"vx 0, vy 0",
         8,
         16,
         0,
         32,
         0,
         10000,
         6000,
         1,
         {0x10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
         0,
         0},
        {"24-bit fields",
         8,
         8,
         24,
         32,
         24,
         0x7FFFFFFF,
         0x7FFFFFFF,
         1,
         {0x10, 0x01, 0x02, 0x83, 0x04, 0x05, 0x86, 0},
         0x830201,
         0x860504},
        // Remainders of the positions play no part; Y is its own field (the last byte).
        {"xp 15, yp 63",
         8,
         15,
         8,
         63,
         1,
         10000,
         6000,
         1,
         {0x10, 0x2A, 0, 0, 0, 0, 0, 0x03},
         0x2A,
         1},
        {"clamp at mx",
         8,
         16,
         16,
         32,
         16,
         10000,
         6000,
         1,
         {0x10, 0, 0x11, 0x27, 0x70, 0x17, 0, 0},
         10000,
         6000},
        {"clamp at mx div dx",
         8,
         16,
         16,
         32,
         16,
         10000,
         6000,
         4,
         {0x10, 0, 0xB8, 0x0B, 0x00, 0x00, 0, 0},
         2500,
         0},
        // A full 32-bit field: the top bit makes the value negative and the clamp leaves it.
        {"32-bit, top bit set",
         8,
         16,
         32,
         32,
         32,
         10000,
         6000,
         1,
         {0x10, 0, 0x78, 0x56, 0x34, 0x92, 0x00, 0x80},
         (int32_t)0x92345678u,
         (int32_t)0x80009234u}, // Y overlaps X: bytes 4 to 7
        {"32-bit, above mx",
         8,
         16,
         32,
         32,
         32,
         10000,
         6000,
         1,
         {0x10, 0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x7F},
         10000,
         6000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        memset(buffer, 0, sizeof buffer);
        Settings settings = defaultSettings();
        settings.len = row.len;
        settings.xp = row.xp;
        settings.vx = row.vx;
        settings.yp = row.yp;
        settings.vy = row.vy;
        settings.mx = row.mx;
        settings.my = row.my;
        settings.dx = row.dx;
        useSettings(settings);
        Decoded got = decode({(int16_t)row.len, row.bytes});
        ASSERT_TRUE(got.accepted);
        EXPECT_EQ(got.x, row.x);
        EXPECT_EQ(got.y, row.y);
    }
}

// A report too short for the default field positions leaves the fields with a width of 0 or
// below: nothing is read for them, whatever the buffer holds past the report (filled here with
// 0xFF to show it).
TEST_F(DecodeTest, FieldsOutsideShortReportReadNothing) {
    for (int32_t len : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(len);
        Settings settings = defaultSettings();
        settings.len = len;
        settings.rep = 0xFF;
        useSettings(settings);
        memset(buffer, 0xFF, sizeof buffer);
        Decoded got = decode({(int16_t)len, {0xFF}});
        ASSERT_TRUE(got.accepted);
        // X at bit 16 has a width of 0 or below up to len 2; with len 3 it is bits 16 to 23, with
        // len 4 bits 16 to 31 (pinned to mx).
        EXPECT_EQ(got.x, len == 3 ? 0xFF : len == 4 ? 10000 : 0);
        // Y at bit 32 has a width of 0 or below up to len 4.
        EXPECT_EQ(got.y, 0);
    }
}

// Buttons use the full bit position: bit (position mod 8) of byte (position div 8).
TEST_F(DecodeTest, Buttons) {
    const struct {
        int32_t len, t1, t2, t3;
        std::vector<uint8_t> bytes; // byte 0 is the ID 0x11
        uint32_t buttons;
    } rows[] = {
        {8, 8, 9, 10, {0x11, 0x01}, 1},
        {8, 8, 9, 10, {0x11, 0x02}, 2},
        {8, 8, 9, 10, {0x11, 0x04}, 4},
        {8, 8, 9, 10, {0x11, 0xF8}, 0},
        {8, 13, 63, 0, {0x11, 0x20, 0, 0, 0, 0, 0, 0x80}, 7}, // byte 0 bit 0 is the ID's own bit
        {8, 13, 63, 0, {0x11, 0xDF, 0, 0, 0, 0, 0, 0x7F}, 4},
        {8, 10, 9, 8, {0x11, 0x01}, 4}, // the order follows the settings, not the bit order
        // With len 1 the default positions name byte 1, which no transfer writes.
        {1, 8, 9, 10, {0x11}, 0},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        memset(buffer, 0, sizeof buffer);
        Settings settings = defaultSettings();
        settings.len = rows[i].len;
        settings.rep = 0x11;
        settings.t1 = rows[i].t1;
        settings.t2 = rows[i].t2;
        settings.t3 = rows[i].t3;
        useSettings(settings);
        Decoded got = decode({(int16_t)rows[i].len, rows[i].bytes});
        ASSERT_TRUE(got.accepted);
        EXPECT_EQ(got.buttons, rows[i].buttons);
    }
}

} // namespace
