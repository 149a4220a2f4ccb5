// The terrain renderer's long-lived GPU state: every layout, sampler,
// fallback texture, uniform buffer and pipeline a terrain frame binds,
// created once by TerrainScene::create. Frames add only size-dependent
// targets (targets.hpp) and per-frame bind groups (bind_groups.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/lighting/gpu/light_buffer.hpp"
#include "foundation/memory/owners.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/gpu/height_curve_texture.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/ridev_capture/state/ridev_capture_state.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/state/aov_pipeline_state.hpp"
#include "terrain/renderer/state/cpu_visibility_oracle.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"
#include "terrain/renderer/state/globe_state.hpp"
#include "terrain/renderer/state/heightfield_state.hpp"
#include "terrain/renderer/state/probe_state.hpp"
#include "terrain/renderer/state/reflection_state.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/gpu/scatter_state.hpp"
#include "terrain/renderer/state/shadow_state.hpp"
#include "terrain/renderer/state/sky_state.hpp"
#include "terrain/renderer/state/surface_samples_state.hpp"
#include "terrain/renderer/state/visibility_state.hpp"
#include "terrain/renderer/state/vt_state.hpp"
#include "terrain/scatter/render_state.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::terrain::renderer {

struct OfflineAccumulationState;  // offline_session.hpp

// The terrain pipelines for the current sample count; variants appear on
// first request and are dropped together when the count changes. The
// forward pipelines (vertex-index geometry in `main`, clipmap geometry in
// `clipmap`) go by the program paths they keep; each comes with the first
// frame that draws with it (the scene builds none: only a frame's settings
// say which it needs).
struct PipelineCache {
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> main;
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> clipmap;
    // Made with the first single-sample clipmap frame on a device that
    // numbers primitives; the resolve variants, by the program paths they
    // keep, come with the first frame that shades with each.
    std::optional<gpu::RenderPipeline> visibility_write;
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> visibility_resolve_variants;
    // Deferred shading (one sample only): the mesh grid's and the
    // clipmap's write passes and the shade pass they share, by the program
    // paths they keep.
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> surface_write;
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> surface_write_clipmap;
    std::map<TerrainProgramFeatures, gpu::RenderPipeline> surface_shade;
    std::uint32_t sample_count = 1;
    // Deferred shading programs a frame's settings foresaw, compiling on
    // side threads while the frame makes its inputs (foreseen_programs.hpp):
    // the write program of `geometry` or the shading program, by the paths
    // its variant map keys it with. The frame that draws with one takes it;
    // one a frame drew without was foreseen wrongly (`wrong`): it goes as
    // soon as its compile is over, and no longer holds off the next
    // foresight.
    struct ForeseenProgram {
        bool shade = false;
        SurfaceGeometry geometry = SurfaceGeometry::mesh_grid;
        TerrainProgramFeatures key;
        gpu::BackgroundRenderPipeline compile;
        bool wrong = false;
    };
    std::list<ForeseenProgram> foreseen_surface;
    // The measurement capture's coverage draw (one sample), made by the
    // first capture frame: most scenes never capture, and the program is a
    // whole terrain program.
    std::optional<gpu::RenderPipeline> ridev_coverage;
    // Warm-up draws submitted with a clipmap write program
    // (surface_write_warm_up.hpp), for whoever needs to know one ran.
    std::uint64_t surface_write_warm_ups = 0;
    // Warm-up draws submitted with a shading program (surface_shade_warm_up.hpp).
    std::uint64_t surface_shade_warm_ups = 0;
    // Of those, the ones drawn on the helper device.
    std::uint64_t surface_shade_warm_ups_beside = 0;
};

// The compute pipelines and layouts of offline accumulation.
struct OfflineComputeResources {
    gpu::BindGroupLayout accumulate_layout, resolve_layout, tonemap_layout, luminance_layout, depth_extract_layout,
        depth_expand_layout;
    gpu::ComputePipeline accumulate, resolve, tonemap, luminance, depth_extract, depth_expand;
};

// What the frame's lights come from: the override list when present (also
// when empty), else the settings' sun.
struct LightState {
    mutable std::mutex overrides_mutex;  // also read by a frame's foresight
    std::optional<std::vector<render::lighting::Light>> overrides;
};

// The open offline accumulation session (none: no session) and whether a
// batch or a metrics read is working on it outside the lock (busy: the
// session stays in its slot, and every other call on it is refused until
// that call is done). The lock is held only to look, mark, drop or store
// (offline_session.hpp).
struct OfflineSessionSlot {
    std::mutex mutex;
    std::shared_ptr<OfflineAccumulationState> state;
    bool busy = false;
};

class TerrainScene {
public:
    // Builds everything, booking every allocation to a fresh allocation
    // owner of the scene. A device whose binding limits fall short of the
    // terrain pipelines is refused (Unsupported, naming the limit) before
    // anything is created. No terrain program is compiled or begun: the
    // first frame foresees from its settings the ones it draws with.
    static Result<std::unique_ptr<TerrainScene>> create(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter);

    TerrainScene(const TerrainScene&) = delete;
    TerrainScene& operator=(const TerrainScene&) = delete;

    const gpu::Device& device() const noexcept { return device_; }
    const gpu::Queue& queue() const noexcept { return queue_; }
    const gpu::Adapter& adapter() const noexcept { return adapter_; }
    WGPUTextureFormat color_format() const noexcept { return color_format_; }
    std::uint64_t allocation_owner_id() const noexcept { return owner_.id(); }
    const foundation::memory::AllocationOwner& allocation_owner() const noexcept { return owner_; }
    bool bindless() const noexcept { return bindless_; }

    // Makes sure the cached pipelines match the sample count (dropping the
    // forward and visibility variants of another count). A count the device
    // cannot have is refused and nothing is replaced.
    Result<void> ensure_pipeline_sample_count(std::uint32_t sample_count);

    // The visibility write pipeline, compiled on first request for one
    // sample on a device with primitive indices (which both visibility
    // passes read); otherwise none. The caller holds `pipeline_mutex`.
    Result<void> ensure_visibility_write_locked();

    // The forward pipeline for the current sample count that keeps the
    // program paths `features` names, for clipmap or vertex-index geometry:
    // compiled on first request (the device's object cache then shares it
    // with every scene that asks for the same description). The caller holds
    // `pipeline_mutex`.
    Result<const gpu::RenderPipeline*> forward_pipeline_locked(const TerrainProgramFeatures& features, bool clipmap);

    // The visibility resolve pipeline that keeps the program paths
    // `features` names, compiled on first request; none while the scene
    // has no visibility write pipeline. The caller holds `pipeline_mutex`.
    Result<const gpu::RenderPipeline*> visibility_resolve_pipeline_locked(const TerrainProgramFeatures& features);

    // The water reflection's pipeline (one sample, every program path),
    // compiled on the first reflection pass. The caller holds `reflection.mutex`.
    Result<const gpu::RenderPipeline*> reflection_pipeline_locked();

    // Fills the current light slot: the override list, or the settings' sun
    // (frame_lighting.cpp). Advances the light list by one frame first.
    Result<void> prepare_frame_lighting(const terrain::params::DecodedTerrainSettings& decoded);
    // Replaces the override list (none: use the settings' sun).
    void set_light_overrides(std::optional<std::vector<render::lighting::Light>> lights);

    // The GPU timing manager moves between the scene and the running frame.
    std::optional<repro::timing::GpuTimingManager> take_render_timing();
    void store_render_timing(std::optional<repro::timing::GpuTimingManager> manager);
    void set_scripted_descent(bool active) noexcept { scripted_descent_ = active; }
    bool scripted_descent() const noexcept { return scripted_descent_; }

    // Groups 0 to 6 of the terrain pipelines.
    TerrainGroupLayouts group_layouts() const;

    // Scatter (scene_scatter.cpp). Builds every batch first; on the first
    // failure nothing changes, else the list is replaced and the statistics
    // zeroed.
    Result<void> set_scatter_batches_native(std::vector<terrain::scatter::TerrainScatterUploadBatch> configs);
    void clear_scatter_batches();
    scatter::ScatterMemoryReport scatter_memory_report() const;

    // ---- Members (the frame reads them directly) ----------------------------

    // Layouts of the terrain groups and the rest.
    gpu::BindGroupLayout main_layout, ibl_layout, blit_layout, shadow_layout, atmosphere_layout,
        water_reflection_layout, material_layer_layout, geometry_resolve_layout;
    // The background blits': the blit layout plus the terrain's output record.
    gpu::BindGroupLayout background_blit_layout;

    // The terrain pipelines, their AOV variant and the blits.
    std::mutex pipeline_mutex;
    PipelineCache pipeline_cache;
    AovPipelineCache aov_pipeline;  // the AOV variant (aov_pipeline.hpp)
    gpu::RenderPipeline blit_pipeline, blit_pipeline_rgba16f, depth_blit_pipeline, normal_blit_pipeline;
    // The VODUZA sky's background blit (one sample), made by the first frame
    // that lays that sky behind the terrain; the caller holds `pipeline_mutex`.
    std::optional<gpu::RenderPipeline> voduza_depth_blit_pipeline;

    // What every terrain draw binds: samplers, fallbacks and records.
    gpu::Sampler nearest_sampler, height_curve_sampler, detail_normal_sampler;
    SharedBuffer height_page_table_disabled;
    std::optional<terrain::params::HeightCurveTexture> height_curve;
    ViewedTexture water_mask_fallback, detail_normal_fallback;
    SharedBuffer fog_uniforms, material_layer_uniforms;

    // Lights.
    std::mutex light_buffer_mutex;
    render::lighting::LightBuffer light_buffer;
    LightState light_state;

    // What each pass keeps for the scene's life, made by the pass
    // (passes/<pass>/*_resources.cpp) and typed in state/.
    SkyResources sky;
    HeightfieldResources heightfield;
    ShadowResources shadow;
    WaterReflectionResources reflection;
    ProbeResources probes;
    scatter::ScatterSceneState scatter;
    VtResources vt;
    GlobeResources globe;
    // Set by the globe scene for one waypoint render: at 0 or below (a
    // camera on the ground) no clipmap ring counts as ready, so that every
    // ring draws from the ground overview rather than half-streamed tiles.
    std::optional<float> ridev_ring_gate;
    // Set by the physical probe for the next frame: that frame draws the
    // terrain's coverage mask too and records a measurement capture, which
    // joins the pending capture (ridev_capture/).
    std::optional<RidevCaptureRequest> ridev_capture_request;
    std::optional<RidevPendingCapture> ridev_pending_capture;
    VisibilityBufferSlot visibility;
    SurfaceSamplesSlot surface_samples;
    // Made by the first offline session (ensure_offline_compute_resources);
    // the lock guards their making.
    OfflineComputeResources offline;
    std::mutex offline_kernels_mutex;
    OfflineSessionSlot offline_session;

    // The frame's geometry (set by prepare_geometry, geometry.hpp).
    std::optional<TerrainGeometryProvider> geometry_provider;

    // The CPU reconstruction of the last visibility-shaded frame and its
    // pending rebuild (inputs/visibility_oracle/oracle_refresh.hpp).
    CpuVisibilityOracleSlot visibility_oracle;

    // The coarse horizon AO of the last heights that asked for it, with the
    // heights' content digest (height_inputs.hpp).
    std::optional<ViewedTexture> coarse_ao;
    std::uint64_t coarse_ao_digest = 0;

    // Ledger bookings of textures created outside the tracked creators.
    std::vector<foundation::memory::ResourceHandle> registrations;

private:
    TerrainScene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter, render::lighting::LightBuffer lights,
                 WGPUTextureFormat color_format, bool bindless);
    // The scene's own shared inputs, made between the passes' resources by
    // build() (scene_assembly.cpp), in this order.
    Result<void> build();
    Result<void> build_frame_inputs();
    Result<void> build_atmosphere_inputs();
    Result<void> build_material_inputs();
    Result<gpu::BindGroupLayout> create_material_layer_layout() const;
    Result<void> build_pipelines();
    Result<void> build_globe();
    Result<void> finish_build();

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::Adapter adapter_;
    foundation::memory::AllocationOwner owner_;
    WGPUTextureFormat color_format_;
    bool bindless_ = false;
    bool scripted_descent_ = false;
    std::mutex timing_mutex_;
    std::optional<repro::timing::GpuTimingManager> timing_;
};

}  // namespace qv::terrain::renderer
