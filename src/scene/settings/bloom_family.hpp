// The Scene's bloom family: a switch and the settings the host bloom reads.
// There is no renderer; the settings outlive every disable and enable.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "scene/settings/setting_entries.hpp"

namespace qv::scene::settings {

struct BloomSettings {
    float threshold = 1.5f;  // luminance above which pixels feed the glow
    float softness = 0.5f;   // knee width as a fraction of the threshold; also weights the composite
    float strength = 0.3f;   // composite strength
    float radius = 1.0f;     // blur radius multiplier, rounded to whole pixels
    bool enabled = false;    // set and cleared together with the family switch
};

// What one call of the setter changes: an absent value keeps the stored one.
// Values arrive as Python's 64-bit floats and are stored as 32-bit floats.
struct BloomUpdate {
    std::optional<double> threshold;
    std::optional<double> softness;
    std::optional<double> strength;
    std::optional<double> radius;
};

class BloomFamily {
public:
    void enable() noexcept { enabled_ = settings_.enabled = true; }
    void disable() noexcept { enabled_ = settings_.enabled = false; }
    bool enabled() const noexcept { return enabled_; }
    // Whether the frame runs bloom: both switches on.
    bool active() const noexcept { return enabled_ && settings_.enabled; }

    const BloomSettings& settings() const noexcept { return settings_; }
    // Narrows every given value to 32 bits, checks threshold, softness,
    // strength and radius in that order and stores each as it passes; the
    // first refusal (InvalidArgument) stops the call and keeps the values
    // stored before it. Never switches the family.
    Result<void> set_settings(const BloomUpdate& update);
    // "enabled", "threshold", "softness", "strength", "radius".
    SettingEntries entries() const;

private:
    bool enabled_ = false;
    BloomSettings settings_{};
};

}  // namespace qv::scene::settings
