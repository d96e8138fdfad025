#pragma once

// Test-only view of the preset manager's private state.

#include "presets/PresetManager.h"

struct PresetManagerTestAccess
{
    static int index(const PresetManager& manager) { return manager.currentPresetIndex; }
};
