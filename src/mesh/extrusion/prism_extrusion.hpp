// The CPU prism of one closed ring: a bottom and a top cap filled even-odd
// and one flat wall per edge, in the XZ plane with Y up (a point (x, y) lies
// at (x, 0, y) on the ground). The building importers and the vector
// overlay's extruded polygons build on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::mesh {

struct PrismArrays {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;  // three a triangle
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
};

// Never fails: points closer than 1e-6 to the one before are merged, a
// closing point is dropped and a clockwise ring turned round; a ring left
// with fewer than three points, or one the fill refuses, gives four empty
// arrays. Output: the bottom cap (normal -Y, every triangle wound to face
// down), the top cap (normal +Y, wound to face up), then four vertices and
// two triangles per edge with the edge's outward horizontal normal. Cap uvs span the ring's
// bounding box; wall uvs run along the perimeter in u, bottom to top in v.
PrismArrays extrude_polygon(std::span<const std::array<float, 2>> ring, float height);

}  // namespace qv::mesh
