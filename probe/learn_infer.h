// Finding the settings from a guided recording: reports taken while the user touched three
// corners and pressed each button in turn.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe/find_settings.h"
#include "settings/settings.h"

enum LearnPhase : uint8_t {
    kLearnTopLeft,
    kLearnTopRight,
    kLearnBottomRight,
    kLearnLeftButton,
    kLearnRightButton,
    kLearnMiddleButton,
    kLearnPhaseCount
};

constexpr int32_t kLearnMaxReports = 2048;

struct LearnReport {
    uint8_t phase;  // a LearnPhase
    uint8_t length; // bytes received, 1..64
    uint8_t bytes[64];
};

struct LearnRecording {
    int32_t count;
    LearnReport reports[kLearnMaxReports];
};

enum LearnCertainty : uint8_t { kLearnGuess, kLearnLikely, kLearnSure };

struct LearnResult {
    Settings settings;        // the defaults, with the found ones over them
    LearnCertainty certainty; // the least sure of the parts
    char note[768];           // what was found, lines starting with "# "
};

// True with the settings; false with one sentence in `reason`. Uses the program's own decoder to
// check the result against the recording.
bool inferSettings(const LearnRecording& recording, const DeviceAddress& address,
                   LearnResult& result, char* reason, size_t reasonSize);

const char* learnPhasePrompt(LearnPhase phase);
