#include "terrain/scatter/level_geometry.hpp"

#include <cmath>
#include <limits>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::scatter {

std::vector<ScatterVertex> scatter_vertices(const mesh::TriangleMesh& mesh) {
    std::vector<ScatterVertex> vertices;
    vertices.reserve(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        vertices.push_back({mesh.positions[i], i < mesh.normals.size() ? mesh.normals[i] : kScatterUpNormal});
    return vertices;
}

std::optional<std::string> y_range_warning(float y_min, float y_max) {
    const float extent = y_max - y_min;
    if (!(extent > 1e-6f && std::fabs(y_min) > 0.05f * extent)) return std::nullopt;
    return "[terrain.scatter] warning: mesh y_min=" + foundation::util::fixed_number(y_min, 3) + " deviates from zero by >" +
           foundation::util::fixed_number(std::fabs(y_min) / extent * 100.0f, 0) + "% of y_extent=" +
           foundation::util::fixed_number(extent, 3) + "; wind bend weighting may be incorrect";
}

Result<LevelGeometry> level_geometry(const mesh::TriangleMesh& mesh) {
    if (mesh.positions.empty() || mesh.indices.empty())
        return unexpected(Error::invalid_argument("terrain scatter mesh level is empty"));
    if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size())
        return unexpected(Error::invalid_argument("terrain scatter normals must match positions length when provided"));
    LevelGeometry geometry;
    geometry.vertices = scatter_vertices(mesh);
    geometry.indices = mesh.indices;
    float y_min = std::numeric_limits<float>::infinity();
    float y_max = -std::numeric_limits<float>::infinity();
    for (const auto& p : mesh.positions) {
        if (std::isnan(p[1])) continue;
        y_min = std::fmin(y_min, p[1]);
        y_max = std::fmax(y_max, p[1]);
    }
    geometry.y_max = y_max;
    geometry.warning = y_range_warning(y_min, y_max);
    return geometry;
}

}  // namespace qv::terrain::scatter
