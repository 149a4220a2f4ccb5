// The random choice behind the shadow-boundary gradient: one camera sample
// of one replicate chain and one grid-aligned slice across the height field,
// drawn before any GPU work from a stream keyed by the solve seed and the
// current sun direction, so that every evaluation of the same parameters
// examines the same slice and a new sun direction examines another.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"

namespace qv::trace::inverse {

// What the draw ranges over.
struct EdgeDrawDomain {
    std::uint32_t width = 0, height = 0;  // image
    std::uint32_t dem_w = 0, dem_h = 0;   // height-field texels
    std::uint32_t frames = 1;
    std::uint32_t spp = 1;                // 0 counts as 1
    std::uint64_t replicates = 0;         // seed-list length
    std::uint32_t seed = 0;
    std::array<float, 3> sun_dir{};
    std::array<float, 2> spacing{1.0f, 1.0f};  // x between columns, z between rows
};

struct EdgeDraw {
    std::uint64_t pixel = 0;      // row-major, below width x height
    std::uint64_t replicate = 0;  // index into the seed list
    std::uint64_t frame = 0;
    std::uint64_t sample = 0;     // camera sample within the pixel
    std::uint8_t axis = 0;        // 1: the line x = c (runs along z); 0: the line z = c
    double c = 0.0;
};

// The draw, or "inverse edge draw has an empty discrete domain" (no pixel or
// a height field narrower than 2 either way) or "inverse event pixel index
// exceeds shader u32 range" (more pixels than a u32 index reaches).
Result<EdgeDraw> draw_edge_sample(const EdgeDrawDomain& domain);

// The slice coordinate from one 64-bit draw: a point strictly between the
// first and the last grid line of `points` lines `spacing` apart, centred as
// the kernels centre the grid.
double edge_slice_coordinate(std::uint64_t draw, std::uint32_t points, float spacing);

// The grid's first line coordinate along an axis of `points` texels, in f32
// as the kernels form it.
float edge_grid_origin(std::uint32_t points, float spacing);

}  // namespace qv::trace::inverse
