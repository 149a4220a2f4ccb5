// The small surface-detail groups of the terrain settings: triplanar
// mapping, parallax occlusion mapping, the level-of-detail bias and the
// clamp ranges. None of their values is range-checked.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct TriplanarSettingsNative {
    float scale = 1.0f;
    float blend_sharpness = 1.0f;
    float normal_strength = 1.0f;

    bool operator==(const TriplanarSettingsNative&) const = default;
};

struct PomSettingsNative {
    float scale = 0.0f;
    std::int32_t min_steps = 0;
    std::int32_t max_steps = 0;
    std::int32_t refine_steps = 0;
    bool enabled = false;
    bool shadow = false;
    bool occlusion = false;

    bool operator==(const PomSettingsNative&) const = default;
};

struct LodSettingsNative {
    std::int32_t level = 0;
    float bias = 0.0f;
    float lod0_bias = 0.0f;

    bool operator==(const LodSettingsNative&) const = default;
};

// Each (lower, upper); the two are not compared.
struct ClampSettingsNative {
    F32Pair height_range{0.0f, 1.0f};
    F32Pair slope_range{0.0f, 1.0f};
    F32Pair ambient_range{0.0f, 1.0f};
    F32Pair shadow_range{0.0f, 1.0f};
    F32Pair occlusion_range{0.0f, 1.0f};

    bool operator==(const ClampSettingsNative&) const = default;
};

// Step counts and the level are read as 64-bit integers; one outside the
// 32-bit range is refused ("{name} must fit in a 32-bit integer") instead of
// being cut to its low bits.
Result<std::int32_t> i32_setting(std::int64_t value, std::string_view name);

}  // namespace qv::terrain::params
