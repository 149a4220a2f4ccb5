// The vertex and index data of one scatter mesh as the instanced renderer
// draws it: a position and a normal per vertex, 32-bit indices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::terrain::scatter {

// 24 bytes, the instanced renderer's vertex layout: a triangle mesh's
// position and normal interleaved (scatter_vertices builds it so).
struct ScatterVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
};
static_assert(sizeof(ScatterVertex) == 24);

inline constexpr std::array<float, 3> kScatterUpNormal = {0.0f, 1.0f, 0.0f};

// A mesh as the instanced renderer uploads it.
using ScatterMesh = mesh::IndexedMesh<ScatterVertex>;

struct LevelGeometry : ScatterMesh {
    float y_max = 0.0f;  // largest position y, NaN ignored; -inf when all are NaN
    // The standard-error line (without its newline) for a mesh that does not
    // stand on y = 0, where the wind's height weighting goes wrong.
    std::optional<std::string> warning;
};

// "terrain scatter mesh level is empty" without positions or indices;
// "terrain scatter normals must match positions length when provided" for
// normals of another count. A mesh without normals gets (0, 1, 0).
Result<LevelGeometry> level_geometry(const mesh::TriangleMesh& mesh);

// The y-range warning, when y_max - y_min > 1e-6 and |y_min| exceeds 5% of it:
// "[terrain.scatter] warning: mesh y_min=-1.000 deviates from zero by >50% of
// y_extent=2.000; wind bend weighting may be incorrect".
std::optional<std::string> y_range_warning(float y_min, float y_max);

// Vertices of a mesh whose normals may be fewer than its positions: the
// missing ones are (0, 1, 0).
std::vector<ScatterVertex> scatter_vertices(const mesh::TriangleMesh& mesh);

}  // namespace qv::terrain::scatter
