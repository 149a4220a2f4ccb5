// Small scalar and direction helpers the probe bakes share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain::probes::probe_math {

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
inline foundation::math::Vec3 unit(const foundation::math::Vec3& v) {
    const float length = std::max(std::sqrt(qv::foundation::math::dot(v, v)), 1e-6f);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The first twelve words of both probe grids' uniform blocks: the grid's
// origin and height offset, the enabled flag, its spacing and dimensions,
// the fallback blend distances, the strength and the record count.
inline std::array<float, 12> grid_uniform_head(const ProbeGridDesc& grid, float blend_x, float blend_y, float strength,
                                               std::uint32_t record_count) {
    return {grid.origin[0],
            grid.origin[1],
            grid.height_offset,
            1.0f,
            grid.spacing[0],
            grid.spacing[1],
            static_cast<float>(grid.dims[0]),
            static_cast<float>(grid.dims[1]),
            blend_x,
            blend_y,
            strength,
            static_cast<float>(record_count)};
}

}  // namespace qv::terrain::probes::probe_math
