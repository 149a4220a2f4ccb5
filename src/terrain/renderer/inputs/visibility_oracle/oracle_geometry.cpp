#include "terrain/renderer/inputs/visibility_oracle/oracle_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/bvh/median_split_build.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

float plane_value(const ClipVertex& v, int plane) {
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    switch (plane) {
        case 0: return w + x;
        case 1: return w - x;
        case 2: return w + y;
        case 3: return w - y;
        case 4: return z;
        default: return w - z;
    }
}

// NaN compares false, so it counts as outside.
bool inside(float value) { return value >= 0.0f; }

ClipVertex transform(const render::camera::Mat4& m, const ClipVertex& v) {
    ClipVertex out{};
    for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int column = 0; column < 4; ++column) sum += m.at(row, column) * v[column];
        out[row] = sum;
    }
    return out;
}

// The rasteriser's sub-pixel grid: 1/256 pixel, halves away from zero
// (std::round's rule).
float snap(float value) { return std::round(value * 256.0f) / 256.0f; }

foundation::math::Vec3 to_framebuffer(const ClipVertex& clip, float width, float height) {
    const float ndc_x = clip[0] / clip[3];
    const float ndc_y = clip[1] / clip[3];
    return {snap((ndc_x * 0.5f + 0.5f) * width), snap((0.5f - ndc_y * 0.5f) * height), clip[2] / clip[3]};
}

float signed_area(const foundation::math::Vec3& a, const foundation::math::Vec3& b, const foundation::math::Vec3& c) {
    return (c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1]);
}

}  // namespace

std::vector<ClipVertex> clip_webgpu_polygon(std::vector<ClipVertex> polygon) {
    for (int plane = 0; plane < 6 && !polygon.empty(); ++plane) {
        std::vector<ClipVertex> output;
        output.reserve(polygon.size() + 1);
        const ClipVertex* previous = &polygon.back();
        float previous_value = plane_value(*previous, plane);
        for (const ClipVertex& current : polygon) {
            const float value = plane_value(current, plane);
            const float difference = previous_value - value;
            if (inside(previous_value) != inside(value) && difference != 0.0f) {
                const float t = std::clamp(previous_value / difference, 0.0f, 1.0f);
                ClipVertex point{};
                for (int i = 0; i < 4; ++i) point[i] = (*previous)[i] + (current[i] - (*previous)[i]) * t;
                output.push_back(point);
            }
            if (inside(value)) output.push_back(current);
            previous = &current;
            previous_value = value;
        }
        polygon = std::move(output);
    }
    return polygon;
}

Result<mesh::bvh::BvhCPU> build_visibility_oracle_hierarchy(const CpuVisibilityOracle& oracle) {
    mesh::TriangleMesh mesh;
    mesh.positions.assign(oracle.vertices.begin(), oracle.vertices.end());
    mesh.indices.reserve(3 * oracle.triangles.size());
    for (const auto& triangle : oracle.triangles)
        mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
    return mesh::bvh::build_bvh_cpu(mesh);
}

Error visibility_oracle_index_error(std::uint32_t index) {
    return Error::render("visibility oracle index " + std::to_string(index) + " is out of bounds");
}

Result<void> check_visibility_oracle_corners(std::size_t vertex_count,
                                             std::span<const OracleSourceTriangle> triangles) {
    for (const OracleSourceTriangle& source : triangles)
        for (const std::uint32_t index : source.corners)
            if (index >= vertex_count) return unexpected(visibility_oracle_index_error(index));
    return {};
}

Result<CpuVisibilityOracle> rasterise_visibility_oracle(std::span<const foundation::math::Vec3> world_vertices,
                                                        std::span<const OracleSourceTriangle> triangles,
                                                        const render::camera::Mat4& view, const render::camera::Mat4& projection,
                                                        std::uint32_t output_width, std::uint32_t output_height,
                                                        std::string lod_comparison) {
    QV_TRY(check_visibility_oracle_corners(world_vertices.size(), triangles));
    const float width = static_cast<float>(output_width);
    const float height = static_cast<float>(output_height);
    CpuVisibilityOracle oracle;
    oracle.lod_comparison = std::move(lod_comparison);
    for (const OracleSourceTriangle& source : triangles) {
        std::vector<ClipVertex> polygon;
        polygon.reserve(3);
        for (const std::uint32_t index : source.corners) {
            const auto& p = world_vertices[index];
            polygon.push_back(transform(projection, transform(view, {p[0], p[1], p[2], 1.0f})));
        }
        polygon = clip_webgpu_polygon(std::move(polygon));
        for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
            const ClipVertex& c0 = polygon[0];
            const ClipVertex& c1 = polygon[i];
            const ClipVertex& c2 = polygon[i + 1];
            if (!(c0[3] > 0.0f && c1[3] > 0.0f && c2[3] > 0.0f)) continue;
            const auto a = to_framebuffer(c0, width, height);
            const auto b = to_framebuffer(c1, width, height);
            const auto c = to_framebuffer(c2, width, height);
            if (signed_area(a, b, c) == 0.0f) continue;
            const auto first = static_cast<std::uint32_t>(oracle.vertices.size());
            oracle.vertices.insert(oracle.vertices.end(), {a, b, c});
            oracle.triangles.push_back({first, first + 1, first + 2});
            oracle.identities.push_back(source.identity);
        }
    }
    if (oracle.triangles.empty()) return unexpected(Error::render(kOracleNothingVisible));
    QV_TRY_ASSIGN(hierarchy, build_visibility_oracle_hierarchy(oracle));
    oracle.hierarchy = std::move(hierarchy);
    return oracle;
}

}  // namespace qv::terrain::renderer
