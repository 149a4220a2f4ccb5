// The terrain renderer's long-lived GPU state: every layout, sampler,
// fallback texture, uniform buffer and pipeline a terrain frame binds,
// created once by TerrainScene::create. Frames add only size-dependent
// targets (targets.hpp) and per-frame bind groups (bind_groups.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "gpu/handles.hpp"
#include "lighting/light_buffer.hpp"
#include "memory/owners.hpp"
#include "mesh_render/mesh_instanced_renderer.hpp"
#include "resources/tracked.hpp"
#include "shadows/csm_renderer.hpp"
#include "terrain_params/decoded_settings.hpp"
#include "terrain_params/gpu/height_curve_texture.hpp"
#include "terrain_renderer/pipelines.hpp"
#include "terrain_renderer/scene_types.hpp"
#include "terrain_renderer/state/aov_pipeline_state.hpp"
#include "terrain_renderer/state/atmosphere_luts.hpp"
#include "terrain_renderer/state/geometry_provider.hpp"
#include "terrain_renderer/state/heightfield_target.hpp"
#include "terrain_renderer/state/probe_state.hpp"
#include "terrain_renderer/state/scatter_batch.hpp"
#include "terrain_renderer/state/scatter_state.hpp"
#include "terrain_renderer/state/shadow_state.hpp"
#include "terrain_scatter/render_state.hpp"
#include "timing/gpu_timing.hpp"

namespace qv::terrain_renderer {

struct OfflineAccumulationState;  // offline_session.hpp

// The terrain pipelines for the current sample count; variants appear on
// first request and are dropped together when the count changes.
struct PipelineCache {
    gpu::RenderPipeline main;
    std::optional<gpu::RenderPipeline> clipmap;
    std::optional<gpu::RenderPipeline> visibility_write;
    std::optional<gpu::RenderPipeline> visibility_resolve;
    std::uint32_t sample_count = 1;
};

// Stand-ins for shadows: a block without cascades (fully lit), a 1 x 1
// cleared depth array, a moment texture and their samplers and group.
struct NoopShadow {
    resources::TrackedBuffer uniforms;
    resources::TrackedTexture maps;
    gpu::TextureView maps_view;
    gpu::Sampler sampler;
    resources::TrackedTexture moments;
    gpu::TextureView moments_view;
    gpu::Sampler moment_sampler;
    gpu::BindGroup bind_group;
};

// The compute pipelines and layouts of offline accumulation.
struct OfflineComputeResources {
    gpu::BindGroupLayout accumulate_layout, resolve_layout, tonemap_layout, luminance_layout, depth_extract_layout,
        depth_expand_layout;
    gpu::ComputePipeline accumulate, resolve, tonemap, luminance, depth_extract, depth_expand;
};

// One compute kernel over the height field (height AO, sun visibility).
struct HeightfieldKernel {
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
    SharedBuffer uniforms;
};

// The material virtual texture's empty state: no sources, no store, no
// runtime; the scene's fallbacks stand in for it.
struct TerrainMaterialVT {
    bool has_runtime = false;
};

// What the frame's lights come from: the override list when present (also
// when empty), else the settings' sun.
struct LightState {
    std::mutex overrides_mutex;
    std::optional<std::vector<lighting::Light>> overrides;
};

class TerrainScene {
public:
    // Builds everything, booking every allocation to a fresh allocation
    // owner of the scene. A device whose binding limits fall short of the
    // terrain pipelines is refused (Unsupported, naming the limit) before
    // anything is created.
    static Result<std::unique_ptr<TerrainScene>> create(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter);

    TerrainScene(const TerrainScene&) = delete;
    TerrainScene& operator=(const TerrainScene&) = delete;

    const gpu::Device& device() const noexcept { return device_; }
    const gpu::Queue& queue() const noexcept { return queue_; }
    const gpu::Adapter& adapter() const noexcept { return adapter_; }
    WGPUTextureFormat color_format() const noexcept { return color_format_; }
    std::uint64_t allocation_owner_id() const noexcept { return owner_.id(); }
    bool bindless() const noexcept { return bindless_; }

    // Makes sure the cached pipelines match the sample count, and that the
    // clipmap pipeline (and, for one sample, both visibility pipelines)
    // exist when asked for.
    // The pipelines' own creation errors are returned and nothing is
    // replaced.
    Result<void> ensure_pipeline_sample_count(std::uint32_t sample_count, bool clipmap_wanted);

    // Fills the current light slot: the override list, or the settings' sun
    // (frame_lighting.cpp). Advances the light list by one frame first.
    Result<void> prepare_frame_lighting(const terrain_params::DecodedTerrainSettings& decoded);
    // Replaces the override list (none: use the settings' sun).
    void set_light_overrides(std::optional<std::vector<lighting::Light>> lights);

    // The GPU timing manager moves between the scene and the running frame.
    std::optional<timing::GpuTimingManager> take_render_timing();
    void store_render_timing(std::optional<timing::GpuTimingManager> manager);
    void set_scripted_descent(bool active) noexcept { scripted_descent_ = active; }

    // Groups 0 to 6 of the terrain pipelines.
    TerrainGroupLayouts group_layouts() const;

    // Scatter (scene_scatter.cpp). Builds every batch first; on the first
    // failure nothing changes, else the list is replaced and the statistics
    // zeroed.
    Result<void> set_scatter_batches_native(std::vector<terrain_scatter::TerrainScatterUploadBatch> configs);
    void clear_scatter_batches();
    ScatterMemoryReport scatter_memory_report() const;

    // ---- Members (the frame reads them directly) ----------------------------

    // Layouts of the terrain groups and the rest.
    gpu::BindGroupLayout main_layout, ibl_layout, blit_layout, shadow_layout, atmosphere_layout,
        water_reflection_layout, material_layer_layout, geometry_resolve_layout, shadow_depth_layout;
    // The background blits': the blit layout plus the terrain's output record.
    gpu::BindGroupLayout background_blit_layout;

    std::mutex pipeline_mutex;
    PipelineCache pipeline_cache;
    AovPipelineCache aov_pipeline;  // the AOV variant (aov_pipeline.hpp)
    gpu::RenderPipeline water_reflection_pipeline;
    gpu::RenderPipeline blit_pipeline, blit_pipeline_rgba16f, depth_blit_pipeline, voduza_depth_blit_pipeline,
        normal_blit_pipeline;

    // Samplers.
    gpu::Sampler nearest_sampler, height_curve_sampler, detail_normal_sampler, ao_debug_sampler, height_ao_sampler,
        sun_vis_sampler, water_reflection_sampler, reflection_probe_sampler, vt_atlas_sampler;

    // Fallbacks and small textures.
    SharedBuffer height_page_table_disabled;
    std::optional<terrain_params::HeightCurveTexture> height_curve;
    ViewedTexture water_mask_fallback, detail_normal_fallback, sky_fallback, voduza_scattering_fallback,
        height_ao_fallback, sun_vis_fallback, ao_debug_fallback, water_reflection_fallback;

    // Sky.
    gpu::BindGroupLayout sky_layout0, sky_layout1, voduza_layout2;
    gpu::ComputePipeline sky_pipeline, voduza_sky_pipeline;

    // Height AO and sun visibility.
    HeightfieldKernel height_ao, sun_visibility;
    std::mutex ao_views_mutex;
    std::optional<gpu::TextureView> height_ao_view, sun_vis_view;
    std::optional<gpu::TextureView> ao_debug_view_a, ao_debug_view_b;

    // Lights and shadows.
    std::mutex light_buffer_mutex;
    lighting::LightBuffer light_buffer;
    LightState light_state;
    std::optional<NoopShadow> noop_shadow;
    std::optional<shadows::CsmRenderer> csm;
    gpu::RenderPipeline shadow_depth_pipeline;
    std::uint32_t shadow_debug_mode = 0;
    // What the sun shadow pass keeps between frames beside `csm` (shadow_setup.hpp).
    TerrainShadowState shadow_state;

    // The height AO and sun-visibility outputs, kept between frames
    // (heightfield_passes.hpp), and the uploaded atmosphere table sets.
    HeightfieldPassTarget height_ao_target{"height_ao"}, sun_vis_target{"sun_vis"};
    VoduzaLutCache voduza_luts;

    // Atmosphere and water.
    SharedBuffer fog_uniforms;
    SharedBuffer water_reflection_uniforms;
    ViewedTexture water_reflection_texture, water_reflection_depth;
    std::uint32_t water_reflection_size = 512;

    // Material layers, probes and the material virtual texture.
    SharedBuffer material_layer_uniforms;
    SharedBuffer probe_grid_uniforms, reflection_probe_grid_uniforms, probe_records;
    TerrainProbeState probe_state;  // bakes, keys and reports (probe_frame.hpp)
    SharedTexture reflection_probe_fallback;
    gpu::TextureView reflection_probe_fallback_view, reflection_probe_active_view;
    std::vector<ViewedTexture> vt_atlas_fallbacks;
    ViewedTexture vt_page_table_fallback;
    SharedBuffer vt_uniforms, vt_fallback_colors, vt_feedback_fallback, vt_frame_counters;
    std::mutex material_vt_mutex;
    TerrainMaterialVT material_vt;

    // The globe background placeholder.
    gpu::BindGroupLayout ridev_globe_layout;
    SharedBuffer ridev_globe_uniforms;
    ViewedTexture ridev_earth;
    gpu::Sampler ridev_earth_sampler;
    gpu::BindGroup ridev_globe_bind_group;
    bool ridev_coverage_pending = false;

    // Scatter and offline rendering.
    OfflineComputeResources offline;
    // The open offline accumulation session (none: no session) and whether
    // a batch or a metrics read is working on it outside the lock (busy: the
    // session stays in its slot, and every other call on it is refused until
    // that call is done). The lock is held only to look, mark, drop or store
    // (offline_session.hpp).
    std::mutex offline_state_mutex;
    std::shared_ptr<OfflineAccumulationState> offline_state;
    bool offline_state_busy = false;
    std::optional<mesh_render::MeshInstancedRenderer> scatter_renderer;
    ScatterSceneState scatter;

    // The frame's geometry (set by prepare_geometry, geometry.hpp).
    std::optional<TerrainGeometryProvider> geometry_provider;

    // The coarse horizon AO of the last heights that asked for it, with the
    // heights' content digest (height_inputs.hpp).
    std::optional<ViewedTexture> coarse_ao;
    std::uint64_t coarse_ao_digest = 0;

    // The water reflection targets follow half the frame size
    // (water_reflection.hpp); the lock guards the size and both targets.
    std::mutex water_reflection_mutex;
    std::array<std::uint32_t, 2> water_reflection_extent{512, 512};
    // Reflection passes recorded so far, for whoever needs to know one ran.
    std::uint64_t water_reflection_passes = 0;

    // Ledger bookings of textures created outside the tracked creators.
    std::vector<memory::ResourceHandle> registrations;

private:
    TerrainScene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter, lighting::LightBuffer lights,
                 WGPUTextureFormat color_format, bool bindless);
    // The scene's own shared inputs, made between the passes' resources by
    // build() (scene_assembly.cpp), in this order.
    Result<void> build();
    Result<void> build_frame_inputs();
    Result<void> build_atmosphere_inputs();
    Result<void> build_material_inputs();
    Result<void> build_pipelines();
    Result<void> build_globe();
    Result<void> finish_build();

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::Adapter adapter_;
    memory::AllocationOwner owner_;
    WGPUTextureFormat color_format_;
    bool bindless_ = false;
    bool scripted_descent_ = false;
    std::mutex timing_mutex_;
    std::optional<timing::GpuTimingManager> timing_;
};

}  // namespace qv::terrain_renderer
