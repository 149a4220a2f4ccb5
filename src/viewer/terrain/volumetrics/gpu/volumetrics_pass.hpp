// The volumetrics pass of the viewer's terrain: a full-screen pass that
// fogs a rendered frame (analytic fog, or a ray march with light shafts and
// the density volumes), the density atlas it samples, rebuilt only when the
// volumes or the terrain under them change, and the report of that atlas,
// published for the remote-control server after every run. Event-loop
// thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_state/published_records.hpp"
#include "viewer/terrain/volumetrics/density_atlas.hpp"
#include "viewer/terrain/volumetrics/volumetrics_uniforms.hpp"

namespace qv::viewer::terrain::volumetrics {

// The views one run reads and writes: the frame's colour and its depth
// (Depth32Float), the terrain heightmap (R32Float) and the output, in the
// pass's colour format, which the run clears and fills.
struct VolumetricsViews {
    const gpu::TextureView& color;
    const gpu::TextureView& depth;
    const gpu::TextureView& heightmap;
    const gpu::TextureView& output;
};

// The built atlas: the texture holding the volumes and the key it was
// generated from.
struct DensityVolumeAtlasGpu {
    gpu::resources::TrackedTexture texture;  // "terrain_viewer.density_volume_atlas"
    gpu::TextureView view;
    gpu::Sampler sampler;
    std::uint64_t key = 0;
};

class VolumetricsPass {
public:
    // The shader, layouts, pipeline for `color_format`, uniform buffer and
    // samplers; no atlas and no fallback volume yet.
    static Result<VolumetricsPass> create(gpu::Device device, gpu::Queue queue, WGPUTextureFormat color_format);

    // One run: lays out the settings' volumes, regenerates the atlas when
    // its key changed (releases it without volumes), writes the uniforms and
    // records the pass, then publishes the report. A texture that cannot be
    // made is returned as the error: the previous atlas stays, nothing is
    // recorded and nothing is published.
    Result<void> apply(const gpu::CommandEncoder& encoder, const VolumetricsViews& views, const DensityTerrain& terrain,
                       std::uint64_t terrain_generation, const VolumetricsView& view,
                       const commands::ViewerVolumetricsConfig& settings);

    const ipc_state::TerrainVolumetricsReport& report() const noexcept { return report_; }
    const std::optional<DensityVolumeAtlasGpu>& atlas() const noexcept { return atlas_; }
    bool has_fallback_volume() const noexcept { return fallback_volume_.has_value(); }

private:
    VolumetricsPass(gpu::Device device, gpu::Queue queue) : device_(std::move(device)), queue_(std::move(queue)) {}

    Result<void> ensure_fallback_volume();
    // The atlas of `layout`, built from the terrain; installs nothing.
    Result<DensityVolumeAtlasGpu> build_atlas(const DensityAtlasLayout& layout, const DensityTerrain& terrain,
                                              std::uint64_t key) const;

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::BindGroupLayout bind_group_layout_;  // "volumetrics.bind_group_layout"
    gpu::RenderPipeline pipeline_;            // "volumetrics.pipeline"
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;  // "volumetrics.uniforms"
    gpu::Sampler color_sampler_;
    gpu::Sampler depth_sampler_;
    gpu::Sampler density_volume_sampler_;
    std::optional<gpu::resources::TrackedTexture> fallback_volume_;  // "terrain_viewer.density_volume_fallback"
    gpu::TextureView fallback_volume_view_;
    std::optional<DensityVolumeAtlasGpu> atlas_;
    ipc_state::TerrainVolumetricsReport report_;
};

}  // namespace qv::viewer::terrain::volumetrics
