// The learner's inference. Byte 0 is the report ID when it holds one value in nearly every
// report of the most common length. A bit is "X-like" when it is mostly clear at the top-left
// corner and mostly set at the top-right and bottom-right corners, "Y-like" when it is clear at
// both top corners and set at the bottom-right one; the highest such bit is the top of the field,
// which then reaches down over the bytes that vary while the pen sits at a corner (the low bits
// jitter), up to 16 bits. A button is a bit set during its own step and in no report of the other
// button steps. Field starts are whole bytes, as the settings read them.
#include "probe/learn_infer.h"

#include <stdio.h>
#include <string.h>

#include "pointer/decode.h"

namespace {

constexpr uint32_t kMaxBits = 64 * 8;

struct Analysis {
    const LearnRecording* recording;
    int32_t length;
    int32_t rep; // -1: reports carry no ID byte
    // Per phase and bit: how many chosen reports had the bit set, and how many there were.
    int32_t set[kLearnPhaseCount][kMaxBits];
    int32_t reports[kLearnPhaseCount];
    bool varies[kMaxBits];             // differs between two corner reports of the same corner
    bool everSet[kMaxBits];            // set in some chosen report
    bool claimed[kMaxBits];            // taken by X, Y or a button
    int32_t otherId[kLearnPhaseCount]; // byte 0 of a report of the length that is not the ID
    // Per phase and bit: how often the bit changed from one report to the next.
    int32_t changes[kLearnPhaseCount][kMaxBits];
};

Analysis gAnalysis;

uint32_t bitOf(const LearnReport& r, uint32_t bit) {
    return (static_cast<uint32_t>(r.bytes[bit / 8]) >> (bit % 8)) & 1u;
}

bool isCorner(uint8_t phase) {
    return phase <= kLearnBottomRight;
}

// Chosen: the length found, and byte 0 equal to the ID when there is one.
bool chosen(const Analysis& a, const LearnReport& r) {
    return r.length == a.length && (a.rep < 0 || r.bytes[0] == a.rep);
}

// The most common length among corner reports, then the value byte 0 has in them.
bool pickLengthAndId(Analysis& a, char* reason, size_t reasonSize) {
    const LearnRecording& rec = *a.recording;
    int32_t lengths[65] = {};
    for (int32_t i = 0; i < rec.count; ++i)
        if (isCorner(rec.reports[i].phase) && rec.reports[i].length >= 1 &&
            rec.reports[i].length <= 64)
            ++lengths[rec.reports[i].length];
    a.length = 0;
    for (int32_t l = 1; l <= 64; ++l)
        if (lengths[l] > lengths[a.length])
            a.length = l;
    if (a.length == 0) {
        snprintf(reason, reasonSize, "No reports were recorded at the corners.");
        return false;
    }
    int32_t values[256] = {};
    int32_t total = 0;
    for (int32_t i = 0; i < rec.count; ++i) {
        const LearnReport& r = rec.reports[i];
        if (isCorner(r.phase) && r.length == a.length) {
            ++values[r.bytes[0]];
            ++total;
        }
    }
    int32_t best = 0;
    for (int32_t v = 1; v < 256; ++v)
        if (values[v] > values[best])
            best = v;
    // Nearly all: a stray report of another kind may share the length.
    if (values[best] * 10 < total * 9) {
        snprintf(reason, reasonSize,
                 "Byte 0 changes from report to report (it is 0x%02X in only %d of %d): the "
                 "program takes byte 0 as a fixed report ID.",
                 best, values[best], total);
        return false;
    }
    a.rep = best;
    return true;
}

void countBits(Analysis& a) {
    const LearnRecording& rec = *a.recording;
    const LearnReport* lastAt[kLearnPhaseCount] = {};
    uint32_t bits = static_cast<uint32_t>(a.length) * 8;
    for (uint32_t p = 0; p < kLearnPhaseCount; ++p)
        a.otherId[p] = -1;
    for (int32_t i = 0; i < rec.count; ++i) {
        const LearnReport& r = rec.reports[i];
        if (r.phase < kLearnPhaseCount && r.length == a.length && r.bytes[0] != a.rep)
            a.otherId[r.phase] = r.bytes[0];
        if (r.phase >= kLearnPhaseCount || !chosen(a, r))
            continue;
        ++a.reports[r.phase];
        for (uint32_t b = 0; b < bits; ++b) {
            uint32_t v = bitOf(r, b);
            a.set[r.phase][b] += static_cast<int32_t>(v);
            if (v != 0)
                a.everSet[b] = true;
            bool changed = lastAt[r.phase] != nullptr && bitOf(*lastAt[r.phase], b) != v;
            if (changed)
                ++a.changes[r.phase][b];
            if (changed && isCorner(r.phase))
                a.varies[b] = true;
        }
        lastAt[r.phase] = &r;
    }
}

// The share of a phase's reports with the bit set, in percent (0 when there were none).
int32_t share(const Analysis& a, uint32_t phase, uint32_t bit) {
    return a.reports[phase] == 0 ? 0 : a.set[phase][bit] * 100 / a.reports[phase];
}

bool xLike(const Analysis& a, uint32_t b) {
    return share(a, kLearnTopLeft, b) <= 25 && share(a, kLearnTopRight, b) >= 75 &&
           share(a, kLearnBottomRight, b) >= 75;
}

bool yLike(const Analysis& a, uint32_t b) {
    return share(a, kLearnTopLeft, b) <= 25 && share(a, kLearnTopRight, b) <= 25 &&
           share(a, kLearnBottomRight, b) >= 75;
}

struct Field {
    uint32_t start; // bit, a multiple of 8
    uint32_t width;
    uint32_t maximum;
};

uint32_t fieldValue(const LearnReport& r, const Field& f) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < f.width; ++i)
        value |= bitOf(r, f.start + i) << i;
    return value;
}

// The top of a field: the highest unclaimed bit that passes `like`, then up to the end of its
// byte over bits that are never set (the rest of the field's range). Claims the field's bits in
// that byte, so that the other axis does not reach into them. False when no bit passes.
bool findAxisTop(Analysis& a, bool (*like)(const Analysis&, uint32_t), Field& f) {
    uint32_t bits = static_cast<uint32_t>(a.length) * 8;
    uint32_t top = bits;
    for (uint32_t b = bits; b-- > 8;)
        if (!a.claimed[b] && like(a, b)) {
            top = b;
            break;
        }
    if (top == bits)
        return false;
    while ((top + 1) % 8 != 0 && !a.everSet[top + 1] && !a.claimed[top + 1])
        ++top;
    f.start = top / 8 * 8;
    f.width = top - f.start + 1;
    for (uint32_t b = f.start; b <= top; ++b)
        if (a.claimed[b])
            f.width = 0; // the byte is shared with a field already found
    for (uint32_t b = f.start; b <= top && f.width > 0; ++b)
        a.claimed[b] = true;
    return true;
}

// The rest of a field: down over whole bytes that vary while the pen sits at a corner (the low
// bits jitter) and belong to nothing else, up to 16 bits in all; then its largest value. False
// when the field goes on into a byte that another field has part of (jittering free bits next to
// taken ones): then it does not start on a byte of its own.
bool extendAxis(Analysis& a, Field& f) {
    while (f.start >= 16 && f.width + 8 <= 16) {
        bool jitters = false;
        bool free = true;
        for (uint32_t b = f.start - 8; b < f.start; ++b) {
            jitters = jitters || (a.varies[b] && !a.claimed[b]);
            free = free && !a.claimed[b];
        }
        if (jitters && !free)
            return false;
        if (!jitters || !free)
            break;
        f.start -= 8;
        f.width += 8;
        for (uint32_t b = f.start; b < f.start + 8; ++b)
            a.claimed[b] = true;
    }
    f.maximum = 0;
    const LearnRecording& rec = *a.recording;
    for (int32_t i = 0; i < rec.count; ++i)
        if (rec.reports[i].phase < kLearnPhaseCount && chosen(a, rec.reports[i])) {
            uint32_t v = fieldValue(rec.reports[i], f);
            f.maximum = v > f.maximum ? v : f.maximum;
        }
    return true;
}

// The button of step `phase`: among the bits set in some but not all reports of that step (it was
// pressed and released), in no report of the other button steps, and that change seldom from one
// report to the next (a press lasts many reports, noise flips at random), the one set most often;
// the lowest of equals (switches come before pressure in every layout seen). -1 when the step
// recorded nothing or no bit qualifies.
int32_t findButton(const Analysis& a, uint32_t phase, int32_t& candidates) {
    int32_t best = -1;
    int32_t bestShare = 0;
    candidates = 0;
    int32_t allowed = a.reports[phase] / 4 > 2 ? a.reports[phase] / 4 : 2;
    uint32_t bits = static_cast<uint32_t>(a.length) * 8;
    for (uint32_t b = 0; b < bits; ++b) {
        if (a.claimed[b] || a.set[phase][b] == 0 || a.set[phase][b] == a.reports[phase] ||
            a.changes[phase][b] > allowed)
            continue;
        bool elsewhere = false;
        for (uint32_t other = kLearnLeftButton; other < kLearnPhaseCount; ++other)
            elsewhere = elsewhere || (other != phase && a.set[other][b] != 0);
        if (elsewhere)
            continue;
        ++candidates;
        int32_t s = share(a, phase, b);
        if (s > bestShare) {
            best = static_cast<int32_t>(b);
            bestShare = s;
        }
    }
    return best;
}

// A bit that no chosen report ever set, for a button the device lacks.
int32_t parkingBit(const Analysis& a) {
    uint32_t bits = static_cast<uint32_t>(a.length) * 8;
    for (uint32_t b = 0; b < bits; ++b)
        if (!a.everSet[b] && !a.claimed[b])
            return static_cast<int32_t>(b);
    return -1;
}

// Runs the program's decoder over the corner reports: the share (percent) in which X and Y fall
// on the right side of the middle of their range.
int32_t decoderAgreement(const Analysis& a, const Settings& found) {
    // Validated as the program would validate them, in a copy: the program's own settings stay.
    Settings s = found;
    DerivedLayout layout = validateSettings(s);
    int32_t right = 0;
    int32_t total = 0;
    const LearnRecording& rec = *a.recording;
    for (int32_t i = 0; i < rec.count; ++i) {
        const LearnReport& r = rec.reports[i];
        if (!isCorner(r.phase))
            continue;
        RawSample sample = {0, 0, 0};
        if (!decodeReportWith(s, layout, static_cast<int16_t>(r.length), r.bytes, sample))
            continue;
        ++total;
        bool xHigh = sample.x * int64_t{2} > s.mx;
        bool yHigh = sample.y * int64_t{2} > s.my;
        bool wantX = r.phase != kLearnTopLeft;
        bool wantY = r.phase == kLearnBottomRight;
        if (xHigh == wantX && yHigh == wantY)
            ++right;
    }
    return total == 0 ? 0 : right * 100 / total;
}

void addNote(LearnResult& result, size_t& used, const char* text) {
    if (used < sizeof result.note)
        used += static_cast<size_t>(
            snprintf(result.note + used, sizeof result.note - used, "%s", text));
}

const char* certaintyName(LearnCertainty c) {
    return c == kLearnSure ? "sure" : c == kLearnLikely ? "likely" : "a guess";
}

} // namespace

const char* learnPhasePrompt(LearnPhase phase) {
    static const char* const kPrompts[kLearnPhaseCount] = {
        "Touch the TOP-LEFT corner of the active area, hold a moment, then lift",
        "Touch the TOP-RIGHT corner, hold a moment, then lift",
        "Touch the BOTTOM-RIGHT corner, hold a moment, then lift",
        "Press and release the LEFT button (a pen: tap the tip) a few times",
        "Press and release the RIGHT button (a pen: the barrel button) a few times",
        "Press and release the MIDDLE button, if there is one (else wait)",
    };
    return phase < kLearnPhaseCount ? kPrompts[phase] : "";
}

namespace {

// What the steps find, handed from one to the next.
struct Findings {
    int32_t bits[3];       // the buttons' bits (-1: not found)
    int32_t candidates[3]; // how many bits changed with each button
    Field x;
    Field y;
};

const char* const kButtonNames[3] = {"left", "right", "middle"};

// 1. Length and report ID; every corner must have reports of that length. The ID byte is no data.
bool findLengthAndId(Analysis& a, char* reason, size_t reasonSize) {
    if (!pickLengthAndId(a, reason, reasonSize))
        return false;
    countBits(a);
    for (uint32_t p = kLearnTopLeft; p <= kLearnBottomRight; ++p)
        if (a.reports[p] == 0) {
            snprintf(reason, reasonSize, "No %d-byte reports were recorded for the step \"%s\".",
                     a.length, learnPhasePrompt(static_cast<LearnPhase>(p)));
            return false;
        }
    for (uint32_t b = 0; b < 8; ++b)
        a.claimed[b] = true;
    return true;
}

// 2. Buttons first: their bits are then kept out of X and Y. A button in byte 0 shows as
// reports of the right length whose byte 0 is not the ID.
bool findButtons(Analysis& a, Findings& f, char* reason, size_t reasonSize) {
    for (uint32_t k = 0; k < 3; ++k) {
        if (a.otherId[kLearnLeftButton + k] >= 0) {
            snprintf(reason, reasonSize,
                     "Byte 0 changed from 0x%02X to 0x%02X while the %s button was pressed: the "
                     "program takes byte 0 as a fixed report ID, so this button cannot be "
                     "described.",
                     a.rep, a.otherId[kLearnLeftButton + k], kButtonNames[k]);
            return false;
        }
        f.bits[k] = findButton(a, kLearnLeftButton + k, f.candidates[k]);
        if (f.bits[k] >= 0)
            a.claimed[f.bits[k]] = true;
    }
    return true;
}

// 3. X and Y: the top of each field, then the bytes below it.
bool findAxes(Analysis& a, Findings& f, char* reason, size_t reasonSize) {
    Field& x = f.x;
    Field& y = f.y;
    if (!findAxisTop(a, xLike, x)) {
        snprintf(reason, reasonSize,
                 "No bits grow from the top-left to the top-right corner: X was not found.");
        return false;
    }
    if (!findAxisTop(a, yLike, y)) {
        snprintf(reason, reasonSize,
                 "No bits grow from the top-right to the bottom-right corner: Y was not found.");
        return false;
    }
    if (x.width == 0 || y.width == 0) {
        snprintf(reason, reasonSize,
                 "%s starts inside byte %u, which holds other changing bits: the program reads a "
                 "field from bit 0 of its first byte.",
                 x.width == 0 ? "X" : "Y", (x.width == 0 ? x.start : y.start) / 8);
        return false;
    }
    bool xWhole = extendAxis(a, x);
    bool yWhole = xWhole && extendAxis(a, y);
    if (!xWhole || !yWhole) {
        const Field& part = xWhole ? y : x;
        snprintf(reason, reasonSize,
                 "%s goes on into byte %u, which it shares with another field: the program reads "
                 "a field from bit 0 of its first byte.",
                 xWhole ? "Y" : "X", part.start / 8 - 1);
        return false;
    }
    return true;
}

// 4. The report and the two fields into the settings, with a note line.
void settleFields(const Analysis& a, const Findings& f, LearnResult& result, size_t& used) {
    const Field& x = f.x;
    const Field& y = f.y;
    Settings& s = result.settings;
    s.len = a.length;
    s.rep = a.rep;
    s.xp = static_cast<int32_t>(x.start);
    s.vx = static_cast<int32_t>(x.width);
    s.yp = static_cast<int32_t>(y.start);
    s.vy = static_cast<int32_t>(y.width);
    s.mx = x.maximum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(x.maximum);
    s.my = y.maximum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(y.maximum);
    char line[160];
    snprintf(line, sizeof line,
             "# %d-byte reports with ID 0x%02X; X: bits %u-%u, largest %u; "
             "Y: bits %u-%u, largest %u\n",
             a.length, a.rep, x.start, x.start + x.width - 1, x.maximum, y.start,
             y.start + y.width - 1, y.maximum);
    addNote(result, used, line);
}

// 5. The buttons into the settings; one the device did not show points at a bit that was never
// set.
bool settleButtons(const Analysis& a, const Findings& f, LearnResult& result, size_t& used,
                   char* reason, size_t reasonSize) {
    Settings& s = result.settings;
    int32_t* slots[3] = {&s.t1, &s.t2, &s.t3};
    char line[160];
    for (uint32_t k = 0; k < 3; ++k) {
        int32_t bit = f.bits[k];
        if (bit < 0) {
            bit = parkingBit(a);
            if (bit < 0) {
                snprintf(reason, reasonSize,
                         "The %s button was not found and no bit stayed 0 to point it at.",
                         kButtonNames[k]);
                return false;
            }
            if (k < 2)
                result.certainty =
                    kLearnLikely < result.certainty ? kLearnLikely : result.certainty;
            snprintf(line, sizeof line, "# %s button: not found; t%u points at bit %d, never set\n",
                     kButtonNames[k], k + 1, bit);
        } else {
            if (f.candidates[k] > 1)
                result.certainty =
                    kLearnLikely < result.certainty ? kLearnLikely : result.certainty;
            snprintf(line, sizeof line, "# %s button: bit %d (byte %d, bit %d)%s\n",
                     kButtonNames[k], bit, bit / 8, bit % 8,
                     f.candidates[k] > 1 ? ", of several that changed" : "");
        }
        *slots[k] = bit;
        addNote(result, used, line);
    }
    return true;
}

// 6. How sure: the program's decoder on the corner reports, and how many there were.
void judgeCertainty(const Analysis& a, LearnResult& result, size_t& used) {
    int32_t agreement = decoderAgreement(a, result.settings);
    int32_t fewest = a.reports[kLearnTopLeft];
    for (uint32_t p = kLearnTopRight; p <= kLearnBottomRight; ++p)
        fewest = a.reports[p] < fewest ? a.reports[p] : fewest;
    if (agreement < 90 || fewest < 2)
        result.certainty = kLearnGuess;
    else if ((agreement < 100 || fewest < 5) && result.certainty == kLearnSure)
        result.certainty = kLearnLikely;
    char line[160];
    snprintf(line, sizeof line,
             "# how sure: %s (the decoder puts %d%% of the corner reports in the right corner; "
             "at least %d reports per corner)\n",
             certaintyName(result.certainty), agreement, fewest);
    addNote(result, used, line);
}

} // namespace

bool inferSettings(const LearnRecording& recording, const DeviceAddress& address,
                   LearnResult& result, char* reason, size_t reasonSize) {
    Analysis& a = gAnalysis;
    memset(&a, 0, sizeof a);
    a.recording = &recording;
    a.rep = -1;
    startSettings(address, result.settings);
    result.note[0] = '\0';
    result.certainty = kLearnSure;
    if (recording.count < 0 || recording.count > kLearnMaxReports) {
        snprintf(reason, reasonSize, "The recording holds %d reports.", recording.count);
        return false;
    }
    Findings f = {};
    size_t used = 0;
    if (!findLengthAndId(a, reason, reasonSize) || !findButtons(a, f, reason, reasonSize) ||
        !findAxes(a, f, reason, reasonSize))
        return false;
    settleFields(a, f, result, used);
    if (!settleButtons(a, f, result, used, reason, reasonSize))
        return false;
    judgeCertainty(a, result, used);
    return true;
}
