// The pieces of a clipmap mesh: the coordinate lines of a ring, a square ring
// (annulus) and the centre block, with their texture coordinates and morph
// weights, and the globe ring extents. Pure functions of their numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/clipmap/vertex.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::terrain::clipmap {

// The texture coordinate of planar coordinate `p` on a terrain
// `terrain_extent` wide centred on the origin, clamped to [0, 1].
float texture_coordinate(float p, float terrain_extent);

// The morph weight of a vertex at (x, y) in the ring between the
// half-extents `inner` and `outer` around (cx, cy): a smoothstep over the
// outer fraction `morph_range` (clamped to [0, 1]) of the ring's width, 0
// inside it and 1 at the outer edge, so a vertex reaches the coarser ring's
// height exactly where the coarser ring takes over. 0 everywhere for a
// range of at most the f32 epsilon.
float morph_weight(float x, float y, float cx, float cy, float inner, float outer, float morph_range);

// The sorted coordinate lines of one ring axis: the four boundaries and the
// world multiples of `cell_size` between the outer boundaries, without
// near-duplicates (within 1e-6 of a cell). With `exact_bounds` the
// boundaries are kept exactly and grid lines never crowd them. One line per
// cell: callers bound (outer_max - outer_min) / cell_size first, as
// make_ring_impl does.
std::vector<float> anchored_coordinates(bool exact_bounds, float outer_min, float outer_max, float inner_min,
                                        float inner_max, float cell_size);

// Ring `ring`: the square annulus between the half-extents `inner_extent`
// and `outer_extent` around (cx, cy), as a row-major grid of the anchored
// coordinate lines whose cells inside the hole are left out. Fails (never
// aborts) when outer <= inner, resolution is 0 or the cell size is not
// finite and positive.
Result<MeshPiece> make_ring_impl(std::uint32_t ring, std::uint32_t resolution, bool exact_bounds, float inner_extent,
                                 float outer_extent, float cx, float cy, float terrain_extent, float morph_range,
                                 float cell_size);

// The (resolution + 1)^2-vertex grid of the centre block around (cx, cy).
// Fails only when that many vertices cannot be counted in u32.
Result<MeshPiece> make_center_block(std::uint32_t resolution, float cx, float cy, float half_extent,
                                    float terrain_extent);

// The half-extents (inner, outer) of globe ring `ring`, computed directly:
// ring k spans cell * (C/2 + (2^k - 1) R) to cell * (C/2 + (2^(k+1) - 1) R).
struct RingExtents {
    float inner;
    float outer;
};
Result<RingExtents> globe_ring_bounds(std::uint32_t ring, std::uint32_t center_resolution,
                                      std::uint32_t ring_resolution, float base_cell_size);

}  // namespace qv::terrain::clipmap
