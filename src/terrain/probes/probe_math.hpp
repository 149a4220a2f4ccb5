// Small vector and scalar helpers the probe bakes share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain_probes::math {

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kDegToRad = 0.017453292f;

// At least 1e-6; NaN becomes 1e-6.
inline float at_least_tiny(float value) { return std::isnan(value) ? 1e-6f : std::max(value, 1e-6f); }

inline float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// floor(t) as an index within [0, last]; NaN and negative values give 0.
inline std::uint32_t floor_index(float t, std::uint32_t last) {
    if (!(t > 0.0f)) return 0;
    const float f = std::floor(t);
    return f >= static_cast<float>(last) ? last : static_cast<std::uint32_t>(f);
}

// The direction with its length taken as at least 1e-6.
inline Vec3f unit(const Vec3f& v) {
    const float length = std::max(std::sqrt(dot(v, v)), 1e-6f);
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace qv::terrain_probes::math
