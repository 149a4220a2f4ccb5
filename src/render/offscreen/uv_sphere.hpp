// A unit UV sphere around the origin, +y up, with a full tangent frame per
// vertex, for renderers that light one sphere to show a material.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/triangle_mesh/indexed_mesh.hpp"

namespace qv::render::offscreen::sphere {

// Fourteen f32 in the order the vertex shader reads them (locations 0 to 4).
struct TbnVertex {
    float position[3];
    float uv[2];
    float normal[3];
    float tangent[3];
    float bitangent[3];
};
static_assert(sizeof(TbnVertex) == 56);

// The vertex record is the GPU's (the shader reads a bitangent, not a
// handedness sign), so the sphere is the engine's indexed mesh of it.
using UvSphereMesh = mesh::IndexedMesh<TbnVertex>;

// Rings run from the top pole (v = 0) to the bottom pole (v = 1); each ring
// repeats its first vertex at u = 1 so the texture has a seam. Triangles are
// counter-clockwise seen from outside, and none is degenerate at a pole.
// Fewer than 3 sectors or 2 stacks are raised to those; never fails.
UvSphereMesh generate_uv_sphere(std::uint32_t sectors, std::uint32_t stacks);

}  // namespace qv::render::offscreen::sphere
