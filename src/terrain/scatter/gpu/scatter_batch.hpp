// A scatter batch on the GPU: every level's mesh and every HLOD cluster
// uploaded once, one instance buffer per level that grows as frames need
// it, and the per-frame preparation that chooses a level (or a cluster) for
// every instance and writes the instance records of the levels it draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/frame_selection.hpp"
#include "terrain/scatter/frame_stats.hpp"

namespace qv::terrain::scatter {

namespace ts = terrain::scatter;

// One level of detail: 24-byte vertices, 32-bit indices.
struct GpuScatterLevel {
    gpu::resources::TrackedBuffer vertex_buffer;
    gpu::resources::TrackedBuffer index_buffer;
    std::uint64_t vertex_buffer_bytes = 0;
    std::uint64_t index_buffer_bytes = 0;
    std::uint32_t index_count = 0;
    float max_distance = 0.0f;  // +inf for the open last level
    float y_max = 0.0f;         // the wind's height bound
};

// One merged cluster mesh in batch space.
struct GpuHlodCluster {
    gpu::resources::TrackedBuffer vertex_buffer;
    gpu::resources::TrackedBuffer index_buffer;
    std::uint64_t vertex_buffer_bytes = 0;
    std::uint64_t index_buffer_bytes = 0;
    std::uint32_t index_count = 0;
    foundation::math::Vec3 centre{};
    float radius = 0.0f;
};

struct HlodCache {
    std::vector<GpuHlodCluster> clusters;
    std::vector<std::optional<std::uint32_t>> instance_cluster;  // per instance
    std::uint64_t total_bytes = 0;                               // vertex and index bytes of all clusters
    float hlod_distance = 0.0f;
    // The row factors of terrain::scatter::hlod_axis_factors the clusters
    // were merged with: a frame whose transform and mesh scale ask for
    // others merges them again.
    foundation::math::Vec3 axis_factors{1.0f, 1.0f, 1.0f};
};

// The instance records of one level; empty until a frame draws the level.
struct ScatterInstanceBuffer {
    std::optional<gpu::resources::TrackedBuffer> buffer;
    std::uint32_t capacity = 0;  // in instances
    std::uint64_t size_bytes = 0;
};

// One level's draw of a prepared frame.
struct ScatterDrawEntry {
    std::uint32_t level = 0;
    std::uint32_t instance_count = 0;
};

struct PreparedScatterDraws {
    ts::ScatterFrameStats stats;
    std::vector<ScatterDrawEntry> draws;
};

// Makes sure the slot holds `needed` instances: a new buffer
// "terrain.scatter.instance_buffer" of the next power of two (at least 64)
// when it is empty or too small, replacing the old one. Never shrinks.
Result<void> ensure_instance_capacity(const gpu::Device& device, ScatterInstanceBuffer& slot, std::uint32_t needed);

class TerrainScatterBatch {
public:
    // Checks the configuration (terrain/scatter/batch_validation.hpp), then
    // uploads the levels in order and builds the HLOD clusters from the last
    // level's mesh. The first failure ends it and releases what was made.
    // Meshes that do not stand on y = 0 are accepted with a warning line on
    // standard error.
    static Result<TerrainScatterBatch> create(const gpu::Device& device, const gpu::Queue& queue,
                                              std::vector<ts::TerrainScatterLevelSpec> levels,
                                              std::span<const foundation::math::Mat4> transforms,
                                              const std::array<float, 4>& color,
                                              std::optional<float> max_draw_distance, std::optional<std::string> name,
                                              const ts::ScatterWindSettingsNative& wind,
                                              const std::optional<ts::HlodConfig>& hlod_config,
                                              const ts::TerrainBlendSettings& terrain_blend,
                                              const ts::TerrainContactSettings& terrain_contact);
    // From a whole configuration record (its levels are consumed).
    static Result<TerrainScatterBatch> create(const gpu::Device& device, const gpu::Queue& queue,
                                              ts::TerrainScatterUploadBatch config);

    TerrainScatterBatch(TerrainScatterBatch&&) noexcept = default;
    TerrainScatterBatch& operator=(TerrainScatterBatch&&) noexcept = default;

    // Chooses culling, cluster cover or a level for every instance seen from
    // `camera_batch`, writes the instance records (render space, through
    // the batch-to-render transform and the instance scale) of every level
    // it draws, keeps the statistics as the batch's last, and returns them
    // with the draws in level order. The second form scales the meshes per
    // batch axis (terrain::scatter::instance_record).
    Result<PreparedScatterDraws> prepare_draws(const gpu::Device& device, const gpu::Queue& queue,
                                               const foundation::math::Vec3& camera_batch, const foundation::math::Mat4& batch_to_render,
                                               float instance_scale);
    Result<PreparedScatterDraws> prepare_draws(const gpu::Device& device, const gpu::Queue& queue,
                                               const foundation::math::Vec3& camera_batch, const foundation::math::Mat4& batch_to_render,
                                               const foundation::math::Vec3& mesh_scale);
    // The clusters that stand in for their instances from `camera_batch`,
    // ascending; none without HLOD.
    std::vector<std::uint32_t> hlod_active_clusters(const foundation::math::Vec3& camera_batch) const;

    std::vector<GpuScatterLevel> levels;
    std::vector<foundation::math::Mat4> transforms;
    std::vector<foundation::math::Vec3> positions;
    std::vector<ScatterInstanceBuffer> instance_buffers;  // one per level
    ts::ScatterFrameStats last_frame_stats;
    std::optional<std::string> name;
    std::optional<HlodCache> hlod;
    // What the clusters are merged from, kept to merge them again for
    // another mesh scale.
    std::optional<mesh::TriangleMesh> hlod_source;
    std::optional<ts::HlodConfig> hlod_config;
    ts::TerrainContactSettings terrain_contact;
    std::array<float, 4> color{};
    ts::TerrainBlendSettings terrain_blend;
    ts::ScatterWindSettingsNative wind;
    float max_draw_distance = 0.0f;

private:
    TerrainScatterBatch() = default;
    std::vector<ts::ClusterSphere> cluster_spheres() const;
    // Merges the clusters again when the frame scales the meshes otherwise
    // than they were merged for.
    Result<void> fit_hlod_to(const gpu::Device& device, const gpu::Queue& queue,
                             const foundation::math::Mat4& batch_to_render, const foundation::math::Vec3& mesh_scale);
};

// What the scatter batches hold on the GPU, summed.
struct ScatterMemoryReport {
    std::uint64_t batch_count = 0;
    std::uint64_t level_count = 0;
    std::uint64_t total_instances = 0;
    std::uint64_t vertex_buffer_bytes = 0;
    std::uint64_t index_buffer_bytes = 0;
    std::uint64_t instance_buffer_bytes = 0;  // buffers that exist
    std::uint64_t hlod_cluster_count = 0;
    std::uint64_t hlod_buffer_bytes = 0;
    std::uint64_t total_buffer_bytes = 0;

    bool operator==(const ScatterMemoryReport&) const = default;
};

ScatterMemoryReport scatter_memory_report(std::span<const TerrainScatterBatch> batches);

}  // namespace qv::terrain::scatter
