// Moving every vertex of a mesh along its normal, then rebuilding smooth
// normals. The normals used are the stored ones as they are when there is
// one per vertex, else normals rebuilt first.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::displacement {

// Largest height map the callers copy in (64 Mi values, an 8192 x 8192
// map; a broadcast array can name far more than memory holds).
inline constexpr std::size_t kMaxHeightMapValues = std::size_t{1} << 26;

// Heights in row-major order: rows along v, columns along u.
struct HeightMap {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<float> heights;  // rows * columns
};

// Each vertex moves by the map's bilinear height at its (u, v), clamped to
// [0, 1], times scale. (u, v) is the vertex's uv when use_uvs is set and
// the mesh has one per vertex, else its x and y mapped from their range
// over the mesh onto [0, 1] (a range below 1e-8 counts as 1e-8). A NaN
// coordinate samples row or column 0. Refused (InvalidArgument): a map
// without rows or columns, "heightmap must have at least one row and one
// column"; an index not below the vertex count, "index {i} out of range for
// {n} vertices" (any index, checked before anything moves).
Result<void> displace_by_heightmap(TriangleMesh& mesh, const HeightMap& map, float scale, bool use_uvs);

// Each vertex moves by amplitude * sin(frequency * x) * cos(frequency * y)
// of its own position. Refused like displace_by_heightmap for an index out
// of range.
Result<void> displace_procedural(TriangleMesh& mesh, float amplitude, float frequency);

}  // namespace qv::mesh::displacement
