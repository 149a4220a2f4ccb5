// The terrain scene's scatter stage: the installed batches, the running time
// the wind sways with, what the last screen frame drew of them, and the pass
// that draws them after the terrain in either frame (made on first need).
// The batches, their level choice, HLOD clusters and wind are the terrain
// renderer's; what is the viewer's own is where they stand
// (scatter_frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/frame_stats.hpp"
#include "viewer/camera/frame_camera.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {

struct ViewerTerrainData;

// One scatter batch on the GPU, the terrain renderer's own: its levels,
// instances in grid space (scatter_frame.hpp), HLOD clusters and wind.
using TerrainScatterBatch = qv::terrain::scatter::TerrainScatterBatch;

class TerrainScatterStage {
public:
    // Batches built from their configurations in order, each with its
    // instance buffers sized for all its instances, or the error of the
    // first that cannot be built (its validation or upload error, with the
    // batch's position and name in front; every batch is refused without a
    // terrain). Changes nothing; what was built before the failure goes.
    // Transforms are listed row by row.
    static Result<std::vector<TerrainScatterBatch>> stage(const gpu::Device& device, const gpu::Queue& queue,
                                                          const ViewerTerrainData* terrain,
                                                          const std::vector<commands::ViewerTerrainScatterBatchConfig>& configs);
    // Installs staged batches in place of the current ones and empties the
    // statistics. Cannot fail.
    void commit(std::vector<TerrainScatterBatch> batches) noexcept;
    const std::vector<TerrainScatterBatch>& batches() const noexcept { return batches_; }
    // Counts the commits (each forgets what the batches drew before).
    std::uint64_t cache_generation() const noexcept { return cache_generation_; }
    // What the last screen frame drew of the batches; empty after a commit.
    const qv::terrain::scatter::ScatterFrameStats& stats() const noexcept { return stats_; }
    void set_stats(qv::terrain::scatter::ScatterFrameStats stats) noexcept { stats_ = std::move(stats); }
    // The running time the wind sways with, advanced by the viewer's update.
    void advance_time(float dt) noexcept { time_seconds_ += dt; }
    float time_seconds() const noexcept { return time_seconds_; }

    // The pass over a frame's colour and depth: nothing without batches or
    // a terrain, else "terrain_viewer.scatter_pass" loading and storing
    // both, every batch placed on the terrain; its statistics.
    Result<qv::terrain::scatter::ScatterFrameStats> render(const gpu::Device& device, const gpu::Queue& queue,
                                                           WGPUTextureFormat color_format,
                                                           const gpu::CommandEncoder& encoder,
                                                           const gpu::TextureView& color, const gpu::TextureView& depth,
                                                           const ViewerTerrainData* terrain, const camera::FrameCamera& camera,
                                                           std::uint32_t width, std::uint32_t height);

private:
    std::vector<TerrainScatterBatch> batches_;
    std::uint64_t cache_generation_ = 0;
    qv::terrain::scatter::ScatterFrameStats stats_;
    float time_seconds_ = 0.0f;
    // Made by the first pass.
    std::optional<render::mesh_render::MeshInstancedRenderer> renderer_;
    std::optional<gpu::resources::TrackedBuffer> hlod_instance_;  // "terrain.viewer.scatter.hlod.instance_buffer"
};

}  // namespace qv::viewer::terrain
