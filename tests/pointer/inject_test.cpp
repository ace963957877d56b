// Mapping samples to the screen and the two input calls, seen through the call trace.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pointer/decode.h"
#include "pointer/inject.h"
#include "recording_desktop.h"
#include "settings_fixture.h"
#include "trace.h"

namespace {

std::vector<std::string> inputCalls() {
    return traceLines({"SetCursorPos(", "mouse_event("});
}

std::vector<std::string> callsFor(uint32_t word, int32_t x, int32_t y) {
    char place[64];
    char event[96];
    snprintf(place, sizeof place, "SetCursorPos(%d, %d)", x, y);
    snprintf(event, sizeof event, "mouse_event(0x%X, %d, %d, 0, 0)", word, x, y);
    return {place, event};
}

class InjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gPointerState = {0, 0, 0};
        useSettings(defaultSettings());
        traceReset();
        recordingInstall();
        recordingReset();
    }

    // One accepted report; checks the two calls it made and the state it left.
    void expectInjected(const RawSample& sample, uint32_t width, uint32_t height, uint32_t word,
                        int32_t x, int32_t y) {
        traceReset();
        mapAndInject(sample, width, height);
        EXPECT_EQ(inputCalls(), callsFor(word, x, y));
        EXPECT_EQ(gPointerState.lastX, x);
        EXPECT_EQ(gPointerState.lastY, y);
        EXPECT_EQ(gPointerState.lastButtons, sample.buttons);
    }
};

// The decoded samples of the default reports on a 1920 × 1080 screen, in order from the
// start-up state.
TEST_F(InjectTest, WorkedSequence) {
    const struct {
        RawSample sample;
        std::vector<std::string> calls;
    } rows[] = {
        {{4660, 1383, 5}, {"SetCursorPos(894, 248)", "mouse_event(0x8022, 894, 248, 0, 0)"}},
        {{10000, 6000, 2}, {"SetCursorPos(1920, 1080)", "mouse_event(0x804C, 1920, 1080, 0, 0)"}},
        {{10000, 6000, 2}, {"SetCursorPos(1920, 1080)", "mouse_event(0x8000, 1920, 1080, 0, 0)"}},
        {{5000, 3000, 0}, {"SetCursorPos(960, 540)", "mouse_event(0x8010, 960, 540, 0, 0)"}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        traceReset();
        mapAndInject(rows[i].sample, 1920, 1080);
        EXPECT_EQ(inputCalls(), rows[i].calls);
        EXPECT_EQ(gPointerState.lastButtons, rows[i].sample.buttons);
    }
    // The calls went on to the desktop: the placements (the mapping's maximum kept on the
    // screen's last pixel by the core), then the buttons (X numbering: 1 left, 2 middle, 3 right).
    EXPECT_EQ(recordingLogLines({"placeCursor", "button"}),
              (std::vector<std::string>{"placeCursor 894,248", "button 1 down", "button 2 down",
                                        "placeCursor 1919,1079", "button 1 up", "button 3 down",
                                        "button 2 up", "placeCursor 1919,1079",
                                        "placeCursor 960,540", "button 3 up"}))
        << recordingLogText();
}

// dimension × value div maximum in 64 bits, truncated toward zero, low 32 bits kept; each row
// from the start-up state with no dead band.
TEST_F(InjectTest, Scaling) {
    const struct {
        const char* what;
        int32_t x, y;
        uint32_t width, height;
        int32_t mx, my; // before validation (dx = dy = 1)
        int32_t wantX, wantY;
    } rows[] = {
        {"largest value is the full dimension", 10000, 6000, 1920, 1080, 10000, 6000, 1920, 1080},
        {"zero", 0, 0, 1920, 1080, 10000, 6000, 0, 0},
        {"truncated, not rounded", 4660, 1383, 1920, 1080, 10000, 6000, 894, 248},
        {"below one pixel", 5, 5, 1920, 1080, 10000, 6000, 0, 0},
        {"one pixel", 6, 6, 1920, 1080, 10000, 6000, 1, 1},
        {"screen of width 0", 10000, 3000, 0, 1080, 10000, 6000, 0, 540},
        // The dimension is widened without sign: 2^32 − 1 pixels is not −1.
        {"widest screen", 5000, 3000, 0xFFFFFFFFu, 0xFFFFFFFFu, 10000, 6000, 2147483647,
         2147483647},
        // 3000000000 pixels does not fit 32 signed bits: its low 32 bits go out.
        {"quotient past 2^31", 10000, 6000, 3000000000u, 3000000000u, 10000, 6000, -1294967296,
         -1294967296},
        // Negative values come only from full 32-bit fields; the quotient is truncated toward
        // zero (−412316860.4 gives −412316860, −0.19 gives 0) and goes to both calls.
        {"negative", (int32_t)0x80000000u, -1, 1920, 1920, 10000, 10000, -412316860, 0},
        {"negative, small", -7, -9, 8, 8, 8, 8, -7, -9},
        // −2^31 × (2^32 − 1) div 8 = −1152921504338411520, whose low 32 bits are 0x10000000.
        {"negative, low 32 bits kept", (int32_t)0x80000000u, (int32_t)0x80000000u, 0xFFFFFFFFu,
         0xFFFFFFFFu, 8, 8, 268435456, 268435456},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Settings settings = defaultSettings();
        settings.mx = row.mx;
        settings.my = row.my;
        useSettings(settings);
        gPointerState = {0, 0, 0};
        expectInjected({row.x, row.y, 0}, row.width, row.height, 0x8000, row.wantX, row.wantY);
    }
}

// The dead band holds a position that differs from the last one sent by less than the band, on
// each axis on its own. With a screen of mx × my pixels a device value is its own pixel.
TEST_F(InjectTest, DeadBand) {
    constexpr uint32_t kW = 10000, kH = 6000;
    constexpr int32_t kMin = (int32_t)0x80000000u, kMax = 0x7FFFFFFF;
    struct Step {
        int32_t x, y;
        uint32_t width, height;
        int32_t sentX, sentY;
    };
    const struct {
        const char* what;
        int32_t tx, ty;
        PointerState start;
        std::vector<Step> steps;
    } cases[] = {
        {"4 held, 5 sent",
         5,
         0,
         {100, 50, 0},
         {{104, 50, kW, kH, 100, 50},
          {96, 50, kW, kH, 100, 50},
          {105, 50, kW, kH, 105, 50},
          {101, 50, kW, kH, 105, 50},
          {100, 50, kW, kH, 100, 50},
          {95, 50, kW, kH, 95, 50}}},
        {"against the last position sent, not the last reading",
         5,
         0,
         {100, 0, 0},
         {{101, 0, kW, kH, 100, 0},
          {102, 0, kW, kH, 100, 0},
          {103, 0, kW, kH, 100, 0},
          {104, 0, kW, kH, 100, 0},
          {105, 0, kW, kH, 105, 0},
          {106, 0, kW, kH, 105, 0}}},
        {"axes independent",
         5,
         20,
         {100, 100, 0},
         {{110, 110, kW, kH, 110, 100}, {111, 120, kW, kH, 110, 120}}},
        {"first report against 0, 0",
         5,
         5,
         {0, 0, 0},
         {{3, 4, kW, kH, 0, 0}, {5, 2, kW, kH, 5, 0}}},
        {"off: one pixel moves", 0, 0, {100, 100, 0}, {{101, 99, kW, kH, 101, 99}}},
        // X − lastX = −2^31 wraps to a negative magnitude, below even a band of 0.
        {"magnitude wraps: held at band 0",
         0,
         0,
         {0, 0, 0},
         {{kMin, kMin, kW, kH, 0, 0}, {kMin + 1, 1, kW, kH, kMin + 1, 1}}},
        // 2^31 − 1 and −2^31 are one apart in 32-bit arithmetic.
        {"difference wraps", 5, 5, {kMax, kMin, 0}, {{kMin, kMax, kW, kH, kMax, kMin}}},
        // After a display change the new scale meets the position sent under the old one.
        {"display change",
         5,
         0,
         {0, 0, 0},
         {{5000, 0, 1000, kH, 500, 0}, {5000, 0, 1008, kH, 500, 0}, {5000, 0, 1010, kH, 505, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = defaultSettings();
        settings.tx = c.tx;
        settings.ty = c.ty;
        useSettings(settings);
        ASSERT_EQ(gSettings.tx, c.tx);
        ASSERT_EQ(gSettings.ty, c.ty);
        gPointerState = c.start;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            expectInjected({s.x, s.y, 0}, s.width, s.height, 0x8000, s.sentX, s.sentY);
        }
    }
}

// One event word per report with every change in it; MOUSEEVENTF_MOVE is never set.
TEST_F(InjectTest, ButtonChanges) {
    const struct {
        uint32_t lastButtons, buttons, word;
    } rows[] = {
        {0, 0, 0x8000}, {0, 1, 0x8002}, {1, 0, 0x8004}, {0, 2, 0x8008}, {2, 0, 0x8010},
        {0, 4, 0x8020}, {4, 0, 0x8040}, {1, 2, 0x800C}, {0, 7, 0x802A}, {7, 0, 0x8054},
        {3, 6, 0x8024}, {5, 5, 0x8000}, {6, 1, 0x8052},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lastButtons << " -> " << row.buttons);
        gPointerState = {7, 8, row.lastButtons};
        // X moves from 7 to 6 (36 of 10000 on 1920 pixels) while Y stays at 8.
        expectInjected({36, 6000, row.buttons}, 1920, 8, row.word, 6, 8);
    }
}

// The caller's side of the loop: a transfer is decoded, and only an accepted one is injected.
void feed(uint8_t* buffer, int16_t count, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty())
        memcpy(buffer, bytes.data(), bytes.size());
    RawSample sample;
    if (decodeReport(count, buffer, sample))
        mapAndInject(sample, 1920, 1080);
}

// Press and release both within dropped transfers give nothing; a release within them arrives
// with the next accepted report.
TEST_F(InjectTest, DroppedTransfersAreInvisible) {
    uint8_t buffer[64] = {};
    feed(buffer, 8, {0x10, 0x01, 0x34, 0x12, 0x67, 0x05, 0, 0}); // left down
    feed(buffer, 7, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0});    // short: left up
    feed(buffer, 8, {0x11, 0x02, 0x00, 0x00, 0x00, 0x00, 0, 0}); // foreign: right down
    feed(buffer, -110, {});                                      // time-out
    feed(buffer, 8, {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0}); // foreign: right up
    feed(buffer, 8, {0x10, 0x04, 0x88, 0x13, 0xB8, 0x0B, 0, 0}); // left up, middle down
    std::vector<std::string> want = callsFor(0x8002, 894, 248);
    for (const std::string& line : callsFor(0x8024, 960, 540))
        want.push_back(line);
    EXPECT_EQ(inputCalls(), want);
    EXPECT_EQ(gPointerState.lastButtons, 4u);
}

// With a report ID above 255 no transfer is a report: the cursor never moves, no event is sent.
TEST_F(InjectTest, ReportIdAbove255NeverInjects) {
    Settings settings = defaultSettings();
    settings.rep = 0x110;
    useSettings(settings);
    uint8_t buffer[64] = {};
    for (int id = 0; id < 256; ++id)
        feed(buffer, 8, {(uint8_t)id, 0x07, 0x34, 0x12, 0x67, 0x05, 0, 0});
    EXPECT_EQ(inputCalls(), std::vector<std::string>{});
    EXPECT_EQ(gPointerState.lastButtons, 0u);
}

} // namespace
