// Full tangent frames (tangent, bitangent, normal, handedness) for a list
// of vertex records: each triangle's uv gradient weighted by its area, with
// fallbacks where the uvs span no area or the gradient runs along the
// normal, so that every vertex gets an orthonormal frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::mesh::tangents {

struct TbnVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;  // any non-zero length
    std::array<float, 2> uv;
};

struct TbnData {
    std::array<float, 3> tangent;    // unit, orthogonal to the normal
    std::array<float, 3> bitangent;  // normal x tangent, whatever the handedness
    std::array<float, 3> normal;     // the vertex's normal made unit
    float handedness;                // +1 or -1: the sign the uv bitangent has against normal x tangent
};

// One frame per vertex, in vertex order. A triangle whose uvs span
// (nearly) no area (|det| < 1e-6) counts with the tangent (1, 0, 0). A vertex
// no triangle uses gets the frame around its normal with the bitangent
// across x. Where a frame is undefined the nearest defined one is taken: a
// zero normal counts as (0, 1, 0), a zero accumulated tangent as (1, 0, 0),
// and an unused vertex whose normal runs along x takes its bitangent across
// y. Refused (InvalidArgument): an index count that is not a multiple of 3,
// "Indices must form triangles"; an index not below the vertex count,
// "index {i} out of range for {n} vertices".
Result<std::vector<TbnData>> generate_tbn(std::span<const TbnVertex> vertices, std::span<const std::uint32_t> indices);

}  // namespace qv::mesh::tangents
