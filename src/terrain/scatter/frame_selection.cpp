#include "terrain/scatter/frame_selection.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qv::terrain::scatter {

namespace {

float distance_between(const foundation::math::Vec3& a, const foundation::math::Vec3& b) noexcept {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::vector<bool> active_cluster_flags(std::span<const ClusterSphere> clusters, float hlod_distance,
                                       float max_draw_distance, const foundation::math::Vec3& camera) {
    std::vector<bool> active(clusters.size(), false);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const float d = distance_between(camera, clusters[i].centre) - clusters[i].radius;
        active[i] = hlod_distance < d && d < max_draw_distance;
    }
    return active;
}

std::vector<std::uint32_t> active_cluster_indices(std::span<const ClusterSphere> clusters, float hlod_distance,
                                                  float max_draw_distance, const foundation::math::Vec3& camera) {
    const std::vector<bool> flags = active_cluster_flags(clusters, hlod_distance, max_draw_distance, camera);
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < flags.size(); ++i)
        if (flags[i]) indices.push_back(i);
    return indices;
}

std::uint32_t level_for_distance(std::span<const float> level_max_distances, float distance) noexcept {
    for (std::uint32_t l = 0; l < level_max_distances.size(); ++l)
        if (distance <= level_max_distances[l]) return l;
    return level_max_distances.empty() ? 0 : static_cast<std::uint32_t>(level_max_distances.size() - 1);
}

FrameSelection select_frame_instances(std::span<const foundation::math::Vec3> positions, std::size_t matrix_count,
                                      std::span<const float> level_max_distances, float max_draw_distance,
                                      const std::optional<HlodSelectionInput>& hlod, const foundation::math::Vec3& camera) {
    FrameSelection selection;
    selection.level_instances.resize(level_max_distances.size());
    ScatterFrameStats& stats = selection.stats;
    stats.lod_instance_counts.assign(level_max_distances.size(), 0);

    std::vector<bool> active;
    if (hlod) active = active_cluster_flags(hlod->clusters, hlod->hlod_distance, max_draw_distance, camera);

    const std::size_t count = std::min(positions.size(), matrix_count);
    for (std::size_t j = 0; j < count; ++j) {
        const float d = distance_between(camera, positions[j]);
        if (d > max_draw_distance) continue;
        stats.visible_instances += 1;
        if (hlod && j < hlod->instance_cluster.size()) {
            const std::optional<std::uint32_t>& cluster = hlod->instance_cluster[j];
            if (cluster && *cluster < active.size() && active[*cluster]) {
                stats.hlod_covered_instances += 1;
                continue;
            }
        }
        if (level_max_distances.empty()) continue;
        const std::uint32_t level = level_for_distance(level_max_distances, d);
        selection.level_instances[level].push_back(static_cast<std::uint32_t>(j));
        stats.lod_instance_counts[level] += 1;
    }
    stats.hlod_cluster_draws = static_cast<std::uint32_t>(std::count(active.begin(), active.end(), true));
    stats.total_instances = static_cast<std::uint32_t>(matrix_count);
    stats.culled_instances =
        stats.total_instances > stats.visible_instances ? stats.total_instances - stats.visible_instances : 0;
    return selection;
}

foundation::math::Mat4 instance_record(const foundation::math::Mat4& m, const foundation::math::Mat4& t, float s) noexcept {
    return instance_record(m, t, foundation::math::Vec3{s, s, s});
}

foundation::math::Mat4 instance_record(const foundation::math::Mat4& m, const foundation::math::Mat4& t, const foundation::math::Vec3& s) noexcept {
    const float tx = m.at(0, 3), ty = m.at(1, 3), tz = m.at(2, 3);
    // P = T (t, 1) with its w set to 1.
    const std::array<float, 4> p = {t[0] * tx + t[4] * ty + t[8] * tz + t[12],
                                    t[1] * tx + t[5] * ty + t[9] * tz + t[13],
                                    t[2] * tx + t[6] * ty + t[10] * tz + t[14], 1.0f};
    // The mesh's axes go where T sends the batch axes (batch y, the height,
    // becomes render z), without T's per-axis scale: the mesh stands on the
    // terrain as its clusters do, and is scaled by s alone, axis by axis.
    std::array<std::array<float, 3>, 3> axes{};
    for (int j = 0; j < 3; ++j) {
        const float len = std::sqrt(t[j * 4] * t[j * 4] + t[j * 4 + 1] * t[j * 4 + 1] + t[j * 4 + 2] * t[j * 4 + 2]);
        const float inv = len > 0.0f && std::isfinite(len) ? 1.0f / len : 0.0f;
        axes[j] = {t[j * 4] * inv, t[j * 4 + 1] * inv, t[j * 4 + 2] * inv};
    }
    foundation::math::Mat4 record{};
    for (int k = 0; k < 3; ++k) {
        const float w = m.at(3, k);
        const float batch_column[3] = {s[0] * m.at(0, k), s[1] * m.at(1, k), s[2] * m.at(2, k)};
        for (int r = 0; r < 3; ++r) {
            const float turned =
                axes[0][r] * batch_column[0] + axes[1][r] * batch_column[1] + axes[2][r] * batch_column[2];
            record[k * 4 + r] = turned + w * p[r];
        }
        record[k * 4 + 3] = w * p[3];
    }
    for (int r = 0; r < 4; ++r) record[12 + r] = p[r];
    return record;
}

std::uint32_t grown_scatter_capacity(std::uint32_t current, std::uint32_t needed) noexcept {
    if (needed == 0 || needed <= current) return current;
    const std::uint32_t floor_needed = std::max(needed, kMinInstanceCapacity);
    if (floor_needed > (1u << 31)) return std::numeric_limits<std::uint32_t>::max();
    return std::bit_ceil(floor_needed);
}

}  // namespace qv::terrain::scatter
