// libFuzzer target: arbitrary recordings through the learner's inference. Input, read in order:
// for each report a phase byte (taken modulo 7: one value is no phase at all), a length byte and
// that many data bytes (missing ones read as 0). Settings it finds must describe a report the
// program can read; a refusal must say why.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe/learn_infer.h"

namespace {

LearnRecording gRecording;
LearnResult gResult;

void check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_learn: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    gRecording.count = 0;
    while (at + 2 <= size && gRecording.count < kLearnMaxReports) {
        LearnReport& r = gRecording.reports[gRecording.count++];
        memset(&r, 0, sizeof r);
        r.phase = static_cast<uint8_t>(data[at] % 7);
        r.length = data[at + 1];
        at += 2;
        size_t take = r.length < 64 ? r.length : 64;
        for (size_t i = 0; i < take && at < size; ++i)
            r.bytes[i] = data[at++];
    }
    char reason[400];
    DeviceAddress address = {0x1234, 0x5678, 1, 0, 0x81};
    if (inferSettings(gRecording, address, gResult, reason, sizeof reason)) {
        const Settings& s = gResult.settings;
        check(s.len >= 1 && s.len <= 64, "length outside 1..64");
        check(s.rep >= 0 && s.rep <= 255, "report ID outside a byte");
        check(s.xp % 8 == 0 && s.yp % 8 == 0 && s.xp >= 8 && s.yp >= 8, "a field start");
        check(s.vx >= 1 && s.vx <= 16 && s.vy >= 1 && s.vy <= 16, "a field width");
        check(s.xp + s.vx <= 8 * s.len && s.yp + s.vy <= 8 * s.len, "a field past the end");
        check(s.xp + s.vx <= s.yp || s.yp + s.vy <= s.xp, "X and Y overlap");
        check(s.t1 < 8 * s.len && s.t2 < 8 * s.len && s.t3 < 8 * s.len, "a button past it");
        check(strlen(gResult.note) < sizeof gResult.note, "note not terminated");
    } else {
        check(reason[0] != '\0' && strlen(reason) < sizeof reason, "a refusal without a sentence");
    }
    return 0;
}
