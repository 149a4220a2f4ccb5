// The irradiance probe grid and the local reflection probes of the terrain.
// A section counts only when switched on; otherwise it holds these defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

inline constexpr foundation::math::Vec3 kDefaultProbeSkyColor{0.6f, 0.75f, 1.0f};

struct ProbeSettingsNative {
    std::optional<F32Pair> origin;
    std::optional<F32Pair> spacing;
    std::optional<float> fallback_blend_distance;
    std::array<std::uint32_t, 2> grid_dims{8, 8};
    float height_offset = 5.0f;
    std::uint32_t ray_count = 64;
    foundation::math::Vec3 sky_color = kDefaultProbeSkyColor;
    float sky_intensity = 1.0f;
    bool enabled = false;

    bool operator==(const ProbeSettingsNative&) const = default;
};

struct ReflectionProbeSettingsNative {
    std::optional<F32Pair> origin;
    std::optional<F32Pair> spacing;
    // (near, far) of the blend; a single distance d is (d, d).
    std::optional<F32Pair> fallback_blend_distance;
    std::array<std::uint32_t, 2> grid_dims{4, 4};
    float height_offset = 5.0f;
    std::uint32_t resolution = 16;
    std::uint32_t ray_count = 64;
    std::uint32_t trace_steps = 192;
    std::uint32_t trace_refine_steps = 5;
    float strength = 1.0f;
    bool enabled = false;

    bool operator==(const ReflectionProbeSettingsNative&) const = default;
};

}  // namespace qv::terrain::params
