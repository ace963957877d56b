// Settings for the pointer tests: the defaults, changed by the test, then validated into the
// process-wide gSettings and gLayout the way start-up does it.
#pragma once

#include "settings/settings.h"

inline Settings defaultSettings() {
    Settings settings = {};
    for (const SettingKey& key : kSettingKeys)
        settings.*key.slot = key.defaultValue;
    return settings;
}

inline void useSettings(const Settings& settings) {
    gSettings = settings;
    gLayout = validateSettings(gSettings);
}
