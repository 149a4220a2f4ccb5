// The CPU prism of one closed ring: a bottom and a top cap filled even-odd
// and one flat wall per edge, in the XZ plane with Y up (a point (x, y) lies
// at (x, 0, y) on the ground). The building importers and the vector
// overlay's extruded polygons build on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::mesh::extrusion {

struct PrismArrays {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;  // three a triangle
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
};

// Never fails: a ring vavadovote_polygon refuses gives four empty arrays.
// Output, V = 2 Nv + 4 Nr vertices (Nv fill vertices, Nr ring points): the
// bottom cap (normal -Y, wound to face down), the top cap at `height`
// (normal +Y, wound to face up; below the bottom for a negative height),
// then four vertices and two triangles per ring edge, from edge 0 -> 1 to
// the closing one, with the edge's outward horizontal normal. Cap uvs span
// the ring's bounding box; wall uvs follow the perimeter parameter in u and
// run 0 to 1 bottom to top in v. Every triangle faces out for a positive
// height.
PrismArrays extrude_polygon(std::span<const std::array<float, 2>> ring, float height);

}  // namespace qv::mesh::extrusion
