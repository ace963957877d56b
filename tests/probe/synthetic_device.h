// A device model for the learner's tests: reports of a given layout for each step of the guided
// recording, with the jitter of a real pen (pseudo-random, the same on every run).
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "probe/learn_infer.h"

struct SyntheticLayout {
    int32_t rep;    // byte 0; -1: no ID byte (byte 0 is data)
    int32_t length; // bytes per report
    uint32_t xBit, xWidth, yBit, yWidth;
    int32_t buttons[3];  // bit positions of left, right, middle; -1: absent
    int32_t inRangeBit;  // set in every report, -1: none
    int32_t pressureBit; // a 16-bit pressure field around 500 while touching, -1: none
    uint32_t xMax, yMax;
};

struct SyntheticReport {
    LearnPhase phase;
    std::vector<uint8_t> bytes;
};

inline void putBits(std::vector<uint8_t>& bytes, uint32_t bit, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i)
        if (((value >> i) & 1u) != 0)
            bytes[(bit + i) / 8] |= static_cast<uint8_t>(1u << ((bit + i) % 8));
}

// Reports for the steps in order: a dozen per corner (each corner's first report at the exact
// extreme: 0 or the maximum), and two presses of each button the layout has.
inline std::vector<SyntheticReport> syntheticRecording(const SyntheticLayout& l) {
    std::vector<SyntheticReport> out;
    uint32_t seed = 12345;
    auto jitter = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    auto report = [&](LearnPhase phase, uint32_t x, uint32_t y, uint32_t buttons, bool touching) {
        std::vector<uint8_t> bytes(static_cast<size_t>(l.length), 0);
        if (l.rep >= 0)
            bytes[0] = static_cast<uint8_t>(l.rep);
        putBits(bytes, l.xBit, l.xWidth, x);
        putBits(bytes, l.yBit, l.yWidth, y);
        for (int b = 0; b < 3; ++b)
            if (l.buttons[b] >= 0 && ((buttons >> b) & 1u) != 0)
                putBits(bytes, static_cast<uint32_t>(l.buttons[b]), 1, 1);
        if (l.inRangeBit >= 0)
            putBits(bytes, static_cast<uint32_t>(l.inRangeBit), 1, 1);
        if (l.pressureBit >= 0 && touching)
            putBits(bytes, static_cast<uint32_t>(l.pressureBit), 16, 480 + jitter(60));
        out.push_back({phase, bytes});
    };
    uint32_t tipOnly = l.rep < 0 ? 0u : 1u; // a mouse-like pointer presses nothing at corners
    for (int i = 0; i < 12; ++i)
        report(kLearnTopLeft, i == 0 ? 0 : jitter(l.xMax / 200 + 2),
               i == 0 ? 0 : jitter(l.yMax / 200 + 2), tipOnly, true);
    for (int i = 0; i < 12; ++i)
        report(kLearnTopRight, l.xMax - (i == 0 ? 0 : jitter(l.xMax / 200 + 2)),
               jitter(l.yMax / 200 + 2), tipOnly, true);
    for (int i = 0; i < 12; ++i)
        report(kLearnBottomRight, l.xMax - jitter(l.xMax / 200 + 2),
               l.yMax - (i == 0 ? 0 : jitter(l.yMax / 200 + 2)), tipOnly, true);
    for (int b = 0; b < 3; ++b) {
        if (l.buttons[b] < 0 && !(l.rep < 0 && b == 0))
            continue; // nothing happens at a step whose button the device lacks
        // Two presses of four reports each; the pen presses with its tip only for the left one.
        for (int i = 0; i < 16; ++i) {
            bool pressed = (i >= 2 && i < 6) || (i >= 10 && i < 14);
            report(static_cast<LearnPhase>(kLearnLeftButton + b),
                   l.xMax / 2 + jitter(l.xMax / 100 + 2), l.yMax / 2 + jitter(l.yMax / 100 + 2),
                   (pressed ? 1u : 0u) << b, b == 0 && pressed);
        }
    }
    return out;
}

inline void toRecording(const std::vector<SyntheticReport>& reports, LearnRecording& recording) {
    recording.count = 0;
    for (const SyntheticReport& r : reports) {
        LearnReport& to = recording.reports[recording.count++];
        memset(&to, 0, sizeof to);
        to.phase = r.phase;
        to.length = static_cast<uint8_t>(r.bytes.size());
        memcpy(to.bytes, r.bytes.data(), r.bytes.size());
    }
}
