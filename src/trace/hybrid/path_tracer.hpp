// The hybrid compute path tracer: its kernel module, bind group layouts and
// compute pipelines. It owns no buffers or textures: each render makes its
// own resources and bind groups against these layouts.
//
// A pipeline the device refuses (a kernel edited into invalid WGSL, say)
// does not stop construction: it is recorded as a "validation_error"
// degradation under the pipeline's label and left empty, and a render that
// needs it fails with an error instead of dispatching it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::fused {
class FusedGpu;
}
namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::trace::hybrid {

struct FusedRenderDesc;
struct FusedRenderOutput;
struct FusedTileOutput;
struct FusedViewResources;
struct TileRect;
namespace render_fused {
class FusedSkySource;
}
struct VoduzaSpectralReferenceDesc;
struct VoduzaSpectralReferenceOutput;

struct HybridBindGroupLayouts {
    gpu::BindGroupLayout uniforms;               // "hybrid-pt-bgl0-uniforms"
    gpu::BindGroupLayout scene;                  // "hybrid-pt-bgl1-scene" unless the caller gave its own
    gpu::BindGroupLayout accum;                  // "hybrid-pt-bgl2-accum"
    gpu::BindGroupLayout output;                 // "hybrid-pt-bgl3-out"
    gpu::BindGroupLayout terrain_gbuffer;        // "hybrid-pt-bgl2-terrain-gbuffer"
    gpu::BindGroupLayout restir_temporal;        // "hybrid-pt-bgl-restir-temporal"
    gpu::BindGroupLayout restir_spatial_scene;   // "hybrid-pt-bgl-restir-spatial-scene"
    gpu::BindGroupLayout restir_spatial_reuse;   // "hybrid-pt-bgl-restir-spatial-reuse"
    gpu::BindGroupLayout empty;                  // "hybrid-pt-bgl-empty"
};

// A compute pipeline with the label it was made under; `pipeline` is empty
// when the device refused it.
struct LabeledPipeline {
    std::string label;
    gpu::ComputePipeline pipeline;

    // The pipeline, or a Render error naming the refused label.
    Result<const gpu::ComputePipeline*> usable() const;
};

class HybridPathTracer {
public:
    // The default kernel (no SDF geometry) on the process device.
    static Result<HybridPathTracer> create();
    // A kernel text (an SDF scene compiled in, say) with the default scene
    // layout; not fused.
    static Result<HybridPathTracer> create_with_source(std::string source);
    // The common constructor: the scene layout becomes group 1 of every
    // pipeline layout that has one.
    static Result<HybridPathTracer> create_with_source_and_scene(std::string source, gpu::BindGroupLayout scene,
                                                                 bool fused);
    // The same work on a given device. A device that allows fewer storage
    // textures per stage than the output group binds is a Device error.
    static Result<HybridPathTracer> create_on_device(const gpu::Device& device, std::string_view source,
                                                     gpu::BindGroupLayout scene, bool fused);

    // The default group-1 layout: spheres, hybrid counts, mesh vertices,
    // indices and BVH nodes.
    static Result<gpu::BindGroupLayout> create_default_scene_layout(const gpu::Device& device);
    // The fused tracer: the default kernel rewritten for splats, LiDAR points
    // and terrain tiles (the fused kernel assembly; its Render error when an
    // anchor or block is missing, before any GPU object is made), with the
    // fused scene layout as group 1. The only constructor of a fused tracer.
    static Result<HybridPathTracer> create_fused();
    // The fused group-1 layout "hybrid-pt-bgl1-scene-fused": the default
    // scene's five entries, then the fused uniforms, tree, page table (read
    // and written), splats, inverse covariances, points and fog parameters.
    static Result<gpu::BindGroupLayout> create_fused_scene_layout(const gpu::Device& device);

    const HybridBindGroupLayouts& layouts() const noexcept { return layouts_; }
    bool fused() const noexcept { return fused_; }

    const LabeledPipeline& pipeline() const noexcept { return pipeline_; }                    // "main"
    const LabeledPipeline& terrain_pipeline() const noexcept { return terrain_pipeline_; }    // "main_terrain"
    const LabeledPipeline& voduza_spectral_reference_pipeline() const noexcept { return voduza_pipeline_; }
    const LabeledPipeline& terrain_publish_pipeline() const noexcept { return terrain_publish_pipeline_; }
    const LabeledPipeline& terrain_gbuffer_pipeline() const noexcept { return terrain_gbuffer_pipeline_; }
    const LabeledPipeline& restir_temporal_pipeline() const noexcept { return restir_temporal_pipeline_; }
    const LabeledPipeline& restir_spatial_pipeline() const noexcept { return restir_spatial_pipeline_; }

    // The spectral atmosphere reference over a heightfield: the request
    // checked, one dispatch of the spectral entry point, both buffers read
    // back and reduced on the host (render_voduza_reference.cpp).
    Result<VoduzaSpectralReferenceOutput> render_voduza_spectral_reference(
        const VoduzaSpectralReferenceDesc& desc) const;

    // One tile of a fused view (fused_tile_render.cpp): the tile's own
    // resources, G-buffer rounds and frames with the fused state's page
    // servicing after every submission (the scene's paging policy), the
    // read-back planes. The epoch gains one per submission.
    Result<FusedTileOutput> render_fused_tile(const FusedViewResources& resources, const FusedRenderDesc& view,
                                              trace::fused::FusedGpu& fused, std::uint64_t& epoch, const TileRect& tile,
                                              repro::timing::OneShotTiming* timer) const;
    // Views of one fused scene, checked, set up once, rendered tile by tile
    // (fused_render_sequence.cpp); `sky` gives each view's sky model.
    Result<std::vector<FusedRenderOutput>> render_fused_sequence(std::span<const FusedRenderDesc> views,
                                                                 const render_fused::FusedSkySource& sky) const;

private:
    HybridPathTracer() = default;

    HybridBindGroupLayouts layouts_;
    LabeledPipeline pipeline_;
    LabeledPipeline terrain_pipeline_;
    LabeledPipeline voduza_pipeline_;
    LabeledPipeline terrain_publish_pipeline_;
    LabeledPipeline terrain_gbuffer_pipeline_;
    LabeledPipeline restir_temporal_pipeline_;
    LabeledPipeline restir_spatial_pipeline_;
    bool fused_ = false;
};

}  // namespace qv::trace::hybrid
