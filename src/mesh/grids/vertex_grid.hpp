// A flat grid of nx x nz vertices in the xz plane (y = 0, facing +y), uvs
// from (0, 0) at the first vertex to (1, 1) at the last, triangles counter-
// clockwise seen from above.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::grids {

enum class GridOrigin {
    Center,  // the grid centred on the origin
    Min,     // the first vertex at the origin, the grid along +x and +z
};

// Beyond this many vertices a grid is refused before anything is allocated.
inline constexpr std::uint64_t kMaxGridVertices = std::uint64_t{1} << 24;

// Vertices row by row (row j along z outer, column i along x inner, index
// j * nx + i) at (sx * i + x0, 0, sz * j + z0), with normals (0, 1, 0).
// Refused (InvalidArgument), in this order: a side below 2, "nx and nz must
// be >= 2"; a spacing that is not greater than 0 (NaN included), "spacing
// must be > 0"; more vertices than the limit, "grid would have {count}
// vertices, more than 16777216".
Result<mesh::TriangleMesh> grid_generate(std::uint32_t nx, std::uint32_t nz, std::array<float, 2> spacing,
                                         GridOrigin origin);

}  // namespace qv::mesh::grids
