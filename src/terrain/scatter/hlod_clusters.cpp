#include "terrain/scatter/hlod_clusters.hpp"

#include <cmath>
#include <limits>
#include <map>

#include "foundation/math/inverse.hpp"
#include "mesh/simplify/simplify_mesh.hpp"

namespace qv::terrain::scatter {

namespace {

// n' = (M^-1)^T n over the upper-left 3 x 3 block, normalised.
foundation::math::Vec3 transform_normal(const foundation::math::DMat4& inverse_transposed, const foundation::math::Vec3& n) noexcept {
    const foundation::math::DMat4& x = inverse_transposed;
    float out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = static_cast<float>(x.at(r, 0) * n[0] + x.at(r, 1) * n[1] + x.at(r, 2) * n[2]);
    const float reciprocal = 1.0f / std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (!(std::isfinite(reciprocal) && reciprocal > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {out[0] * reciprocal, out[1] * reciprocal, out[2] * reciprocal};
}

std::int32_t saturating_cell_coordinate(float value) noexcept {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// The largest column length of the matrix's 3 x 3 block (NaN ignored).
float largest_axis_scale(const foundation::math::Mat4& m) noexcept {
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float len = foundation::math::length(foundation::math::Vec3{m.at(0, c), m.at(1, c), m.at(2, c)});
        if (!std::isnan(len)) largest = std::fmax(largest, len);
    }
    return largest;
}

mesh::TriangleMesh merge_cell(const mesh::TriangleMesh& source, std::span<const foundation::math::Mat4> transforms,
                             const std::vector<std::uint32_t>& members) {
    const bool with_normals = !source.normals.empty();
    mesh::TriangleMesh merged;
    merged.positions.reserve(members.size() * source.positions.size());
    if (with_normals) merged.normals.reserve(members.size() * source.normals.size());
    merged.indices.reserve(members.size() * source.indices.size());
    for (std::uint32_t instance : members) {
        const foundation::math::Mat4& m = transforms[instance];
        const auto base = static_cast<std::uint32_t>(merged.positions.size());
        for (const auto& p : source.positions)
            merged.positions.push_back(foundation::math::to_array(transform_point(m, foundation::math::from_array(p))));
        if (with_normals) {
            // (M^T)^-1 = (M^-1)^T in double precision, taken as the inverse of
            // the transpose: the operations every cluster mesh was made with.
            // A singular matrix gives infinities and NaN, which the normal
            // renormalisation turns into a zero normal.
            const foundation::math::DMat4 normal_matrix = foundation::math::inverse(foundation::math::convert<double>(foundation::math::transpose(m)));
            for (const auto& n : source.normals)
                merged.normals.push_back(foundation::math::to_array(transform_normal(normal_matrix, foundation::math::from_array(n))));
        }
        for (std::uint32_t index : source.indices) merged.indices.push_back(index + base);
    }
    return merged;
}

}  // namespace

foundation::math::Vec3 hlod_axis_factors(const foundation::math::Mat4& batch_to_render,
                                         const foundation::math::Vec3& mesh_scale) noexcept {
    foundation::math::Vec3 factors{1.0f, 1.0f, 1.0f};
    for (int a = 0; a < 3; ++a) {
        const float x = batch_to_render.at(0, a), y = batch_to_render.at(1, a), z = batch_to_render.at(2, a);
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len > 0.0f && std::isfinite(len) && std::isfinite(mesh_scale[a])) factors[a] = mesh_scale[a] / len;
    }
    return factors;
}

std::vector<foundation::math::Mat4> hlod_scaled_transforms(std::span<const foundation::math::Mat4> transforms,
                                                           const foundation::math::Vec3& factors) {
    std::vector<foundation::math::Mat4> scaled(transforms.begin(), transforms.end());
    for (foundation::math::Mat4& m : scaled)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) m.at(row, column) *= factors[row];
    return scaled;
}

foundation::math::Vec3 transform_point(const foundation::math::Mat4& m, const foundation::math::Vec3& p) noexcept {
    return {m.at(0, 0) * p[0] + m.at(0, 1) * p[1] + m.at(0, 2) * p[2] + m.at(0, 3),
            m.at(1, 0) * p[0] + m.at(1, 1) * p[1] + m.at(1, 2) * p[2] + m.at(1, 3),
            m.at(2, 0) * p[0] + m.at(2, 1) * p[1] + m.at(2, 2) * p[2] + m.at(2, 3)};
}

std::array<std::int32_t, 3> hlod_cell(const foundation::math::Vec3& position, float cluster_radius) noexcept {
    return {saturating_cell_coordinate(std::floor(position[0] / cluster_radius)),
            saturating_cell_coordinate(std::floor(position[1] / cluster_radius)),
            saturating_cell_coordinate(std::floor(position[2] / cluster_radius))};
}

Result<HlodClusterSet> build_hlod_clusters(const mesh::TriangleMesh& source, std::span<const foundation::math::Mat4> transforms,
                                           const HlodConfig& config) {
    float mesh_radius = 0.0f;
    for (const auto& p : source.positions) {
        const float len = foundation::math::length(foundation::math::from_array(p));
        if (!std::isnan(len)) mesh_radius = std::fmax(mesh_radius, len);
    }

    std::map<std::array<std::int32_t, 3>, std::vector<std::uint32_t>> cells;
    for (std::uint32_t i = 0; i < transforms.size(); ++i)
        cells[hlod_cell(instance_position(transforms[i]), config.cluster_radius)].push_back(i);

    HlodClusterSet set;
    set.instance_cluster.assign(transforms.size(), std::nullopt);
    for (const auto& [cell, members] : cells) {
        if (members.size() < 2) continue;
        const auto cluster_index = static_cast<std::uint32_t>(set.clusters.size());
        for (std::uint32_t instance : members) set.instance_cluster[instance] = cluster_index;

        const mesh::TriangleMesh merged = merge_cell(source, transforms, members);

        foundation::math::Vec3 centre{0.0f, 0.0f, 0.0f};
        for (std::uint32_t instance : members) {
            const foundation::math::Vec3 p = instance_position(transforms[instance]);
            for (int a = 0; a < 3; ++a) centre[a] += p[a];
        }
        for (int a = 0; a < 3; ++a) centre[a] /= static_cast<float>(members.size());
        float radius = 0.0f;
        for (std::uint32_t instance : members) {
            const foundation::math::Vec3 p = instance_position(transforms[instance]);
            const float reach = largest_axis_scale(transforms[instance]) * mesh_radius +
                                foundation::math::length(p - centre);
            radius = std::fmax(radius, reach);
        }

        // A source without triangles merges into nothing to draw; the
        // simplifier refuses such a mesh, so the cell gets no cluster (as
        // a cluster that simplified to nothing does below).
        const bool ratio_valid = config.simplify_ratio > 0.0f && config.simplify_ratio <= 1.0f;
        if (ratio_valid && (merged.positions.empty() || merged.indices.size() < 3)) {
            for (std::uint32_t instance : members) set.instance_cluster[instance] = std::nullopt;
            continue;
        }
        auto simplified = mesh::simplify::simplify_mesh(merged, config.simplify_ratio);
        if (!simplified.ok()) {
            return unexpected(Error::invalid_argument("HLOD cluster simplification failed: " + simplified.error().message()));
        }
        const mesh::TriangleMesh& reduced = simplified.value();
        if (reduced.positions.empty() || reduced.indices.empty()) {
            for (std::uint32_t instance : members) set.instance_cluster[instance] = std::nullopt;
            continue;
        }
        HlodClusterMesh cluster;
        cluster.vertices = scatter_vertices(reduced);
        cluster.indices = reduced.indices;
        cluster.centre = centre;
        cluster.radius = radius;
        set.clusters.push_back(std::move(cluster));
    }
    return set;
}

}  // namespace qv::terrain::scatter
