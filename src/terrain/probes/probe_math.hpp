// Small scalar and direction helpers the probe bakes share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain_probes::probe_math {

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kDegToRad = 0.017453292f;

// At least 1e-6; NaN becomes 1e-6.
inline float at_least_tiny(float value) { return std::isnan(value) ? 1e-6f : std::max(value, 1e-6f); }

// floor(t) as an index within [0, last]; NaN and negative values give 0.
inline std::uint32_t floor_index(float t, std::uint32_t last) {
    if (!(t > 0.0f)) return 0;
    const float f = std::floor(t);
    return f >= static_cast<float>(last) ? last : static_cast<std::uint32_t>(f);
}

// The direction with its length taken as at least 1e-6.
inline math::Vec3 unit(const math::Vec3& v) {
    const float length = std::max(std::sqrt(qv::math::dot(v, v)), 1e-6f);
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace qv::terrain_probes::probe_math
