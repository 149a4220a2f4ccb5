#include "terrain/scatter/gpu/scatter_batch.hpp"

#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "terrain/scatter/batch_validation.hpp"
#include "terrain/scatter/hlod_clusters.hpp"
#include "terrain/scatter/level_geometry.hpp"

namespace qv::terrain::scatter {

namespace {

struct UploadedMesh {
    gpu::resources::TrackedBuffer vertex_buffer;
    gpu::resources::TrackedBuffer index_buffer;
    std::uint64_t vertex_bytes = 0;
    std::uint64_t index_bytes = 0;
};

// Books and creates both buffers before writing either, so that a refusal
// leaves nothing behind.
Result<UploadedMesh> upload_scatter_mesh(const gpu::Device& device, const gpu::Queue& queue,
                                         const ts::ScatterMesh& mesh, const char* vertex_label,
                                         const char* index_label) {
    const std::span<const ts::ScatterVertex> vertices(mesh.vertices);
    const std::span<const std::uint32_t> indices(mesh.indices);
    const std::uint64_t vertex_bytes = vertices.size_bytes();
    const std::uint64_t index_bytes = indices.size_bytes();
    auto vertex_buffer = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{vertex_label, vertex_bytes, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, false});
    QV_TRY(vertex_buffer);
    auto index_buffer = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{index_label, index_bytes, WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, false});
    QV_TRY(index_buffer);
    gpu::write_buffer(queue, vertex_buffer->buffer(), 0, gpu::bytes_of(vertices));
    gpu::write_buffer(queue, index_buffer->buffer(), 0, gpu::bytes_of(indices));
    return UploadedMesh{std::move(*vertex_buffer), std::move(*index_buffer), vertex_bytes, index_bytes};
}

Result<GpuScatterLevel> upload_level(const gpu::Device& device, const gpu::Queue& queue,
                                     const ts::TerrainScatterLevelSpec& spec) {
    auto geometry = ts::level_geometry(spec.mesh);
    QV_TRY(geometry);
    if (geometry->warning) std::fprintf(stderr, "%s\n", geometry->warning->c_str());
    auto mesh = upload_scatter_mesh(device, queue, *geometry, "terrain.scatter.vertex_buffer",
                                    "terrain.scatter.index_buffer");
    QV_TRY(mesh);
    return GpuScatterLevel{std::move(mesh->vertex_buffer),
                           std::move(mesh->index_buffer),
                           mesh->vertex_bytes,
                           mesh->index_bytes,
                           static_cast<std::uint32_t>(geometry->indices.size()),
                           spec.max_distance.value_or(std::numeric_limits<float>::infinity()),
                           geometry->y_max};
}

Result<HlodCache> build_hlod_cache(const gpu::Device& device, const gpu::Queue& queue, const mesh::TriangleMesh& source,
                                   std::span<const foundation::math::Mat4> transforms, const ts::HlodConfig& config,
                                   const foundation::math::Vec3& axis_factors) {
    const std::vector<foundation::math::Mat4> scaled = ts::hlod_scaled_transforms(transforms, axis_factors);
    auto set = ts::build_hlod_clusters(source, scaled, config);
    QV_TRY(set);
    HlodCache cache;
    cache.hlod_distance = config.hlod_distance;
    cache.axis_factors = axis_factors;
    cache.instance_cluster = std::move(set->instance_cluster);
    cache.clusters.reserve(set->clusters.size());
    for (const ts::HlodClusterMesh& cluster : set->clusters) {
        auto mesh = upload_scatter_mesh(device, queue, cluster, "terrain.scatter.hlod.vertex_buffer",
                                        "terrain.scatter.hlod.index_buffer");
        QV_TRY(mesh);
        cache.total_bytes += mesh->vertex_bytes + mesh->index_bytes;
        cache.clusters.push_back(GpuHlodCluster{std::move(mesh->vertex_buffer), std::move(mesh->index_buffer),
                                                mesh->vertex_bytes, mesh->index_bytes,
                                                static_cast<std::uint32_t>(cluster.indices.size()), cluster.centre,
                                                cluster.radius});
    }
    return cache;
}

}  // namespace

Result<void> ensure_instance_capacity(const gpu::Device& device, ScatterInstanceBuffer& slot, std::uint32_t needed) {
    if (needed == 0) return {};
    if (slot.buffer && slot.capacity >= needed) return {};
    const std::uint32_t capacity = ts::grown_scatter_capacity(slot.buffer ? slot.capacity : 0, needed);
    const std::uint64_t bytes = std::uint64_t{capacity} * ts::kInstanceRecordBytes;
    auto buffer = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"terrain.scatter.instance_buffer", bytes,
                                WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, false});
    QV_TRY(buffer);
    slot.buffer = std::move(*buffer);
    slot.capacity = capacity;
    slot.size_bytes = bytes;
    return {};
}

Result<TerrainScatterBatch> TerrainScatterBatch::create(
    const gpu::Device& device, const gpu::Queue& queue, std::vector<ts::TerrainScatterLevelSpec> levels,
    std::span<const foundation::math::Mat4> transforms, const std::array<float, 4>& color,
    std::optional<float> max_draw_distance, std::optional<std::string> name, const ts::ScatterWindSettingsNative& wind,
    const std::optional<ts::HlodConfig>& hlod_config, const ts::TerrainBlendSettings& terrain_blend,
    const ts::TerrainContactSettings& terrain_contact) {
    auto draw_distance = ts::validate_scatter_batch(levels, transforms, max_draw_distance, wind, terrain_blend,
                                                    terrain_contact);
    QV_TRY(draw_distance);

    // The clusters merge the coarsest level, whatever its distance.
    std::optional<mesh::TriangleMesh> hlod_source;
    if (hlod_config) hlod_source = levels.back().mesh;

    TerrainScatterBatch batch;
    batch.levels.reserve(levels.size());
    for (const ts::TerrainScatterLevelSpec& spec : levels) {
        auto level = upload_level(device, queue, spec);
        QV_TRY(level);
        batch.levels.push_back(std::move(*level));
    }
    levels.clear();

    batch.transforms.assign(transforms.begin(), transforms.end());
    batch.positions.reserve(transforms.size());
    for (const foundation::math::Mat4& m : transforms) batch.positions.push_back(ts::instance_position(m));

    if (hlod_config) {
        auto cache = build_hlod_cache(device, queue, *hlod_source, transforms, *hlod_config, {1.0f, 1.0f, 1.0f});
        QV_TRY(cache);
        batch.hlod = std::move(*cache);
        batch.hlod_source = std::move(hlod_source);
        batch.hlod_config = hlod_config;
    }

    batch.instance_buffers.resize(batch.levels.size());
    batch.last_frame_stats = {};
    batch.name = std::move(name);
    batch.terrain_contact = terrain_contact;
    batch.color = color;
    batch.terrain_blend = terrain_blend;
    batch.wind = wind;
    batch.max_draw_distance = *draw_distance;
    return batch;
}

Result<TerrainScatterBatch> TerrainScatterBatch::create(const gpu::Device& device, const gpu::Queue& queue,
                                                        ts::TerrainScatterUploadBatch config) {
    return create(device, queue, std::move(config.levels), config.transforms, config.color, config.max_draw_distance,
                  std::move(config.name), config.wind, config.hlod_config, config.terrain_blend,
                  config.terrain_contact);
}

std::vector<ts::ClusterSphere> TerrainScatterBatch::cluster_spheres() const {
    std::vector<ts::ClusterSphere> spheres;
    if (!hlod) return spheres;
    spheres.reserve(hlod->clusters.size());
    for (const GpuHlodCluster& c : hlod->clusters) spheres.push_back({c.centre, c.radius});
    return spheres;
}

Result<void> TerrainScatterBatch::fit_hlod_to(const gpu::Device& device, const gpu::Queue& queue,
                                              const foundation::math::Mat4& batch_to_render,
                                              const foundation::math::Vec3& mesh_scale) {
    if (!hlod || !hlod_source || !hlod_config) return {};
    // A level draw scales the mesh by the mesh scale on every axis while
    // the clusters are drawn through the batch-to-render transform alone
    // (the terrain's keeps heights unscaled): the clusters are merged from
    // instances scaled by the difference, so that they stand as tall as
    // the instances they replace.
    const foundation::math::Vec3 factors = ts::hlod_axis_factors(batch_to_render, mesh_scale);
    if (factors[0] == hlod->axis_factors[0] && factors[1] == hlod->axis_factors[1] &&
        factors[2] == hlod->axis_factors[2])
        return {};
    auto cache = build_hlod_cache(device, queue, *hlod_source, transforms, *hlod_config, factors);
    QV_TRY(cache);
    hlod = std::move(*cache);
    return {};
}

std::vector<std::uint32_t> TerrainScatterBatch::hlod_active_clusters(const foundation::math::Vec3& camera_batch) const {
    if (!hlod) return {};
    return ts::active_cluster_indices(cluster_spheres(), hlod->hlod_distance, max_draw_distance, camera_batch);
}

Result<PreparedScatterDraws> TerrainScatterBatch::prepare_draws(const gpu::Device& device, const gpu::Queue& queue,
                                                                const foundation::math::Vec3& camera_batch,
                                                                const foundation::math::Mat4& batch_to_render,
                                                                float instance_scale) {
    return prepare_draws(device, queue, camera_batch, batch_to_render,
                         foundation::math::Vec3{instance_scale, instance_scale, instance_scale});
}

Result<PreparedScatterDraws> TerrainScatterBatch::prepare_draws(const gpu::Device& device, const gpu::Queue& queue,
                                                                const foundation::math::Vec3& camera_batch,
                                                                const foundation::math::Mat4& batch_to_render,
                                                                const foundation::math::Vec3& mesh_scale) {
    QV_TRY(fit_hlod_to(device, queue, batch_to_render, mesh_scale));
    std::vector<float> level_distances;
    level_distances.reserve(levels.size());
    for (const GpuScatterLevel& level : levels) level_distances.push_back(level.max_distance);

    const std::vector<ts::ClusterSphere> spheres = cluster_spheres();
    std::optional<ts::HlodSelectionInput> hlod_input;
    if (hlod) hlod_input = ts::HlodSelectionInput{spheres, hlod->instance_cluster, hlod->hlod_distance};
    ts::FrameSelection selection = ts::select_frame_instances(positions, transforms.size(), level_distances,
                                                              max_draw_distance, hlod_input, camera_batch);

    PreparedScatterDraws prepared;
    std::vector<foundation::math::Mat4> records;
    for (std::uint32_t l = 0; l < selection.level_instances.size(); ++l) {
        const std::vector<std::uint32_t>& members = selection.level_instances[l];
        if (members.empty()) continue;
        const auto count = static_cast<std::uint32_t>(members.size());
        ScatterInstanceBuffer& slot = instance_buffers[l];
        QV_TRY(ensure_instance_capacity(device, slot, count));
        records.clear();
        records.reserve(members.size());
        for (std::uint32_t j : members)
            records.push_back(ts::instance_record(transforms[j], batch_to_render, mesh_scale));
        gpu::write_buffer(queue, slot.buffer->buffer(), 0, gpu::bytes_of(std::span<const foundation::math::Mat4>(records)));
        prepared.draws.push_back({l, count});
    }
    selection.stats.effective_draws =
        static_cast<std::uint32_t>(prepared.draws.size()) + selection.stats.hlod_cluster_draws;
    last_frame_stats = selection.stats;
    prepared.stats = std::move(selection.stats);
    return prepared;
}

ScatterMemoryReport scatter_memory_report(std::span<const TerrainScatterBatch> batches) {
    ScatterMemoryReport report;
    for (const TerrainScatterBatch& batch : batches) {
        report.batch_count += 1;
        report.level_count += batch.levels.size();
        report.total_instances += batch.transforms.size();
        for (const GpuScatterLevel& level : batch.levels) {
            report.vertex_buffer_bytes += level.vertex_buffer_bytes;
            report.index_buffer_bytes += level.index_buffer_bytes;
        }
        for (const ScatterInstanceBuffer& slot : batch.instance_buffers)
            if (slot.buffer) report.instance_buffer_bytes += slot.size_bytes;
        if (batch.hlod) {
            report.hlod_cluster_count += batch.hlod->clusters.size();
            report.hlod_buffer_bytes += batch.hlod->total_bytes;
        }
    }
    report.total_buffer_bytes =
        report.vertex_buffer_bytes + report.index_buffer_bytes + report.instance_buffer_bytes + report.hlod_buffer_bytes;
    return report;
}

}  // namespace qv::terrain::scatter
