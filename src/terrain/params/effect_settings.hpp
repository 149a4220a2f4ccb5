// The effect groups that never refuse a value: fog, planar water reflection,
// heightfield ambient occlusion, sun visibility and bloom. Unreadable values
// take these defaults; nothing is range-checked.
#pragma once

#include <cstdint>
#include <string>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct FogSettingsNative {
    float density = 0.0f;
    float height_falloff = 0.0f;
    float base_height = 0.0f;
    foundation::math::Vec3 inscatter{1.0f, 1.0f, 1.0f};

    bool operator==(const FogSettingsNative&) const = default;
};

struct ReflectionSettingsNative {
    float intensity = 0.8f;
    float fresnel_power = 5.0f;
    float wave_strength = 0.02f;
    float shore_atten_width = 0.3f;
    float water_plane_height = 0.0f;
    bool enabled = false;

    bool operator==(const ReflectionSettingsNative&) const = default;
};

struct HeightAoSettingsNative {
    float resolution_scale = 0.5f;
    std::uint32_t directions = 6;
    std::uint32_t steps = 16;
    float max_distance = 200.0f;
    float strength = 1.0f;
    bool enabled = false;
    bool blur = false;

    bool operator==(const HeightAoSettingsNative&) const = default;
};

struct SunVisibilitySettingsNative {
    std::string mode = "hard";  // interpreted by the sun-visibility pass
    float resolution_scale = 0.5f;
    std::uint32_t samples = 4;
    std::uint32_t steps = 24;
    float max_distance = 400.0f;
    float softness = 1.0f;
    float bias = 0.01f;
    bool enabled = false;

    bool operator==(const SunVisibilitySettingsNative&) const = default;
};

struct BloomSettingsNative {
    float threshold = 1.5f;
    float softness = 0.5f;
    float intensity = 0.3f;
    float radius = 1.0f;
    bool enabled = false;

    bool operator==(const BloomSettingsNative&) const = default;
};

}  // namespace qv::terrain::params
