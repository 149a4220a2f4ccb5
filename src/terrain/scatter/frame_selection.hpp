// The per-frame choice for every instance of a scatter batch: culled beyond
// the draw distance, covered by an active HLOD cluster, or drawn at the
// first level whose distance reaches it. Distances are in batch space, from
// the camera to the instance's origin (or to a cluster's bounding sphere).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/frame_stats.hpp"

namespace qv::terrain::scatter {

inline constexpr std::uint32_t kMinInstanceCapacity = 64;
// An instance record is one column-major foundation::math::Mat4, as it reaches the
// shader.
inline constexpr std::uint64_t kInstanceRecordBytes = 64;
static_assert(sizeof(foundation::math::Mat4) == kInstanceRecordBytes);

struct ClusterSphere {
    foundation::math::Vec3 centre{};
    float radius = 0.0f;
};

// A cluster is active when hlod_distance < d < max_draw_distance for the
// distance d from the camera to its bounding sphere (NaN: never).
std::vector<bool> active_cluster_flags(std::span<const ClusterSphere> clusters, float hlod_distance,
                                       float max_draw_distance, const foundation::math::Vec3& camera);
// The indices of the active clusters, ascending.
std::vector<std::uint32_t> active_cluster_indices(std::span<const ClusterSphere> clusters, float hlod_distance,
                                                  float max_draw_distance, const foundation::math::Vec3& camera);

// The HLOD side of a batch, when it has one.
struct HlodSelectionInput {
    std::span<const ClusterSphere> clusters;
    std::span<const std::optional<std::uint32_t>> instance_cluster;
    float hlod_distance = 0.0f;
};

struct FrameSelection {
    // Per level, the instances drawn at it in instance order.
    std::vector<std::vector<std::uint32_t>> level_instances;
    // The statistics but effective_draws, which also counts the level draws
    // that end up issued.
    ScatterFrameStats stats;
};

// `level_max_distances` has one entry per level, +inf for an open level;
// the instances considered are the first min(positions, matrix_count).
FrameSelection select_frame_instances(std::span<const foundation::math::Vec3> positions, std::size_t matrix_count,
                                      std::span<const float> level_max_distances, float max_draw_distance,
                                      const std::optional<HlodSelectionInput>& hlod, const foundation::math::Vec3& camera);

// The level of an instance at distance d: the first whose distance is not
// below d, else (NaN) the last.
std::uint32_t level_for_distance(std::span<const float> level_max_distances, float distance) noexcept;

// The 64-byte render-space instance record (four columns) of a batch-space
// instance matrix M, for the batch-to-render transform T (column-major) and
// the instance scale s: the mesh is scaled by s after M's own rotation and
// scale, turned by T's axis directions (its y, up, onto render z as T does
// with batch heights) and placed at T·M's translation.
foundation::math::Mat4 instance_record(const foundation::math::Mat4& m, const foundation::math::Mat4& batch_to_render, float instance_scale) noexcept;
// The same with a scale per batch axis (x, y, z) in place of the one s: a
// placement whose heights are already in render units leaves y at 1.
foundation::math::Mat4 instance_record(const foundation::math::Mat4& m, const foundation::math::Mat4& batch_to_render,
                           const foundation::math::Vec3& mesh_scale) noexcept;

// The capacity an instance buffer needs for `needed` instances: unchanged
// when it already holds them, else the next power of two, at least 64.
std::uint32_t grown_scatter_capacity(std::uint32_t current, std::uint32_t needed) noexcept;

}  // namespace qv::terrain::scatter
