// Where the probes of a grid sit: a regular grid over the terrain square,
// each probe a fixed offset above the terrain height at its position. The
// irradiance and reflection probes share it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/math/vector.hpp"
#include "terrain/probes/height_grid.hpp"

namespace qv::terrain::probes {

struct ProbeGridDesc {
    foundation::math::Vec2 origin{0.0f, 0.0f};
    foundation::math::Vec2 spacing{1.0f, 1.0f};
    std::array<std::uint32_t, 2> dims{1, 1};  // each at least 1
    float height_offset = 0.0f;
    float reserved = 0.0f;

    std::uint32_t probe_count() const noexcept { return dims[0] * dims[1]; }
    bool operator==(const ProbeGridDesc&) const = default;
};

struct ProbePlacement {
    std::vector<foundation::math::Vec3> positions_ws;  // row by row, x fastest
    ProbeGridDesc grid;
};

// Bilinear blend of the four samples around texel coordinates (tx, ty),
// leaving out non-finite samples with their weights; nothing when no weight
// remains. The caller keeps the coordinates within the grid.
std::optional<float> finite_bilinear(const HeightGrid& heights, float tx, float ty, float scale = 1.0f);

// The terrain height under (x, y) for placing a probe: 0 without heights;
// the first sample (0 when not finite) for a single row or column;
// otherwise the finite bilinear blend at the clamped position, or 0.
float placement_height(const HeightGrid& heights, float x, float y, float span);

// Missing dims count as 1. Without an origin an axis of two or more probes
// starts at -span/2, a single probe at 0; without a spacing the probes span
// the terrain edge to edge (span / (dim - 1)), a single probe gets `span`.
// The origin and spacing come as the settings hold them, (x, y) pairs.
ProbePlacement resolve_placement_from_grid(std::array<std::uint32_t, 2> dims,
                                           const std::optional<std::array<float, 2>>& origin,
                                           const std::optional<std::array<float, 2>>& spacing,
                                           const HeightGrid& heights, float height_offset, float span,
                                           float height_scale);

}  // namespace qv::terrain::probes
