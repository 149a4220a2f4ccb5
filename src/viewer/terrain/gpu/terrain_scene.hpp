// The terrain scene the viewer owns while it shows a DEM: the loaded
// terrain with its GPU objects, the basic "terrain_viewer" pipeline, the
// depth and fallback textures, and the two ways of drawing it: the screen
// frame into the viewer's colour view and the offscreen snapshot into
// textures of its own. Event-loop thread only.
//
// Both frames record their stages in one fixed order. The basic path
// (depth, uniforms, the main pass) is what exists today; the optional
// stages (PBR shading, heightfield compute, shadows, scatter, vector
// overlays, TAA, volumetrics, depth of field, lens) each join the frame at
// their own step and are skipped until then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/taa/gpu/taa_renderer.hpp"
#include "render/taa/jitter_state.hpp"
#include "viewer/camera/frame_camera.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/terrain/gpu/pbr_objects.hpp"
#include "viewer/terrain/pbr_config.hpp"
#include "viewer/terrain/pbr_uniforms.hpp"
#include "viewer/post/screen_route.hpp"
#include "viewer/terrain/gpu/heightfield_compute.hpp"
#include "viewer/terrain/gpu/terrain_finishing_passes.hpp"
#include "viewer/terrain/gpu/terrain_ibl.hpp"
#include "viewer/terrain/gpu/terrain_scatter_stage.hpp"
#include "viewer/terrain/gpu/terrain_wboit.hpp"
#include "viewer/terrain/gpu/motion_blur.hpp"
#include "viewer/terrain/raster_overlay_stack.hpp"
#include "viewer/terrain/terrain_values.hpp"
#include "viewer/terrain/terrain_view.hpp"
#include "viewer/terrain/gpu/raster_overlay_gpu.hpp"
#include "viewer/terrain/gpu/vector_overlay_gpu.hpp"
#include "viewer/terrain/vector_overlay_stack.hpp"
#include "viewer/terrain/gpu/terrain_volumetrics_stage.hpp"

namespace qv::render::taa {
class TaaRenderer;
}

namespace qv::viewer::terrain {

// The log target of the offscreen snapshot's progress records (debug level).
inline constexpr std::string_view kSnapshotLogTarget = "quarvex::viewer::snapshot";

// One loaded DEM: its values (terrain_values.hpp) and its GPU objects,
// replaced whole by the next load.
struct ViewerTerrainData : TerrainValues {
    ViewerTerrainData(TerrainValues values, gpu::resources::TrackedTexture heightmap, gpu::resources::TrackedBuffer vertices,
                      gpu::resources::TrackedBuffer indices, gpu::resources::TrackedBuffer uniforms);

    gpu::resources::TrackedTexture heightmap_texture;  // "terrain_viewer.heightmap", R32Float
    gpu::TextureView heightmap_view;
    gpu::resources::TrackedBuffer vertex_buffer;   // "terrain_viewer.vertex_buffer"
    gpu::resources::TrackedBuffer index_buffer;    // "terrain_viewer.index_buffer"
    gpu::resources::TrackedBuffer uniform_buffer;  // "terrain_viewer.uniform_buffer", 160 bytes
    gpu::Sampler sampler;                     // "terrain_viewer.sampler"
    gpu::BindGroup bind_group;                // "terrain_viewer.bind_group"
};

// The largest decoded DEM: every band of the first image in the file's
// sample type, and the heights made of it, each at most this many bytes.
inline constexpr std::uint64_t kDemDecodeBudgetBytes = 256ull << 20;

// The grid vertex stage ("vs_main") both terrain programs are joined after.
inline constexpr std::string_view kTerrainGridVertexPath = "src/shaders/viewer/terrain_grid_vertex.wgsl";
// The view-mode and fog functions both terrain programs are joined before.
inline constexpr std::string_view kTerrainViewModesPath = "src/shaders/viewer/terrain_view_modes.wgsl";

// The pipeline description both terrain pipelines share: the fixed grid's
// vertices, "vs_main" and "fs_main" of the module, one opaque colour target,
// back faces culled, Depth32Float with writes on.
gpu::RenderPipelineSpec terrain_grid_pipeline_spec(std::string label, gpu::PipelineLayout layout,
                                                    const gpu::ShaderModule& module, WGPUTextureFormat color_format);

class ViewerTerrainScene {
public:
    // Creates the shader module, layout and pipeline for the viewer's
    // colour format; nothing is kept on failure. The backend decides the
    // shader forms its pipelines take.
    static Result<ViewerTerrainScene> create(gpu::Device device, gpu::Queue queue, WGPUTextureFormat color_format,
                                             gpu::Backend backend);

    // Loads the DEM at the path (band 1 of its first image). On any error
    // the installed terrain, camera and GPU objects stay as they were.
    Result<void> load_terrain(std::string_view path);

    // The parameter line of the loaded terrain (terrain_params_text), or
    // nothing without one.
    std::optional<std::string> get_params() const;

    // The depth target at this size: recreated only when the size changes;
    // on error the old one stays.
    Result<void> ensure_depth(std::uint32_t width, std::uint32_t height);
    // The 1 x 1 R32Float texture holding 1.0, bound where a single-channel
    // texture is needed and none exists.
    Result<void> ensure_fallback_texture();

    // The screen frame into `target` (the scene's colour format): false
    // without a terrain or when the depth target, or with `taa` its
    // history or zero-velocity texture, cannot be made. `taa` is the
    // viewer's temporal resolve (its own switch says whether it runs).
    bool render(const gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                std::uint32_t height, std::uint32_t selected_feature_id, const qv::viewer::camera::FrameCamera& camera,
                render::taa::TaaRenderer* taa = nullptr);

    // The offscreen snapshot: the finished image, "terrain_viewer.snapshot_color"
    // on the basic path, or nothing without a terrain, for a colour format
    // other than the scene's, or when its colour or depth target cannot be
    // made. Its depth target stays in the scene until the next snapshot
    // starts.
    std::optional<gpu::resources::TrackedTexture> render_to_texture(const gpu::CommandEncoder& encoder,
                                                               WGPUTextureFormat color_format, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t selected_feature_id,
                                                               const qv::viewer::camera::FrameCamera& camera);

    // A colour target of the snapshot: RENDER_ATTACHMENT, TEXTURE_BINDING
    // and COPY_SRC, with its default view.
    static Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> create_snapshot_color_target(
        const gpu::Device& device, std::string_view label, WGPUTextureFormat color_format, std::uint32_t width,
        std::uint32_t height);

    // The frame draws without motion vectors, so the temporal resolve must
    // forget its history whenever the view-projection changes: true once
    // after a frame whose view-projection differed from the previous
    // frame's (or was the first), and cleared by the call. A screen frame
    // that resolves TAA takes it itself and resets the resolve's history.
    bool take_taa_history_reset();

    // The terrain's own temporal anti-aliasing, switched by the viewer's TAA
    // commands while a terrain is loaded: its resolve (made on first use at
    // the last screen frame's size) and its sub-pixel jitter, which moves
    // the screen frame's and the snapshot's projection while the resolve is
    // on.
    std::optional<render::taa::TaaRenderer>& terrain_taa() noexcept { return terrain_taa_; }
    const std::optional<render::taa::TaaRenderer>& terrain_taa() const noexcept { return terrain_taa_; }
    render::taa::JitterState& terrain_jitter() noexcept { return terrain_jitter_; }
    // The resolve a screen frame runs: the terrain's own while it is on.
    render::taa::TaaRenderer* active_terrain_taa() noexcept {
        return terrain_taa_ && terrain_taa_->enabled() ? &*terrain_taa_ : nullptr;
    }
    // The size of the last screen frame, (0, 0) before the first.
    std::pair<std::uint32_t, std::uint32_t> render_size() const noexcept { return {render_width_, render_height_}; }
    const gpu::Device& device() const noexcept { return device_; }
    // The camera's view-projection at this size, moved by the jitter's
    // current offset (in pixels) while the terrain's TAA is on.
    foundation::math::Mat4 jittered_view_projection(const qv::viewer::camera::FrameCamera& camera, std::uint32_t width,
                                                    std::uint32_t height) const;

    // The finishing passes and their settings (terrain_finishing_passes.hpp),
    // each pass made on the scene's device on first need.
    TerrainFinishingPasses& finishing() noexcept { return finishing_; }
    const TerrainFinishingPasses& finishing() const noexcept { return finishing_; }
    void init_dof_pass() { finishing_.init_dof_pass(device_, color_format_); }
    void init_post_process() { finishing_.init_post_process(device_, color_format_); }
    // The resolve's motion input: zero everywhere, the frame's size.
    const std::optional<gpu::resources::TrackedTexture>& taa_zero_velocity() const noexcept { return taa_zero_velocity_; }
    // For the tests: makes every later snapshot target of this label fail as
    // a refused allocation would; an empty label refuses none.
    void refuse_snapshot_target_for_test(std::string label) { refused_snapshot_target_ = std::move(label); }

    // The scatter stage (terrain_scatter_stage.hpp), and batches staged for
    // it on the scene's device over the loaded terrain.
    TerrainScatterStage& scatter() noexcept { return scatter_; }
    const TerrainScatterStage& scatter() const noexcept { return scatter_; }
    Result<std::vector<TerrainScatterBatch>> stage_scatter_batches_from_configs(
        const std::vector<commands::ViewerTerrainScatterBatchConfig>& configs) const {
        return TerrainScatterStage::stage(device_, queue_, terrain_ ? &*terrain_ : nullptr, configs);
    }

    // Applies the update's members to a copy of the PBR configuration,
    // checks the shadow budget, builds the shadows when PBR is on and the
    // passes the new settings need, then installs the copy and prints the
    // summary line. On error nothing changes and nothing is printed. The
    // update's sky is the viewer's own.
    Result<void> set_terrain_pbr(const commands::cmd::SetTerrainPbr& update);
    const ViewerTerrainPbrConfig& pbr_config() const noexcept { return pbr_config_; }
    ViewerTerrainPbrConfig& pbr_config() noexcept { return pbr_config_; }
    // The viewer's view mode and fog, which every later frame and snapshot
    // of either pipeline draws with.
    void set_view_settings(const TerrainViewSettings& settings) noexcept { view_settings_ = settings; }
    const TerrainViewSettings& view_settings() const noexcept { return view_settings_; }
    const TerrainPbrObjects& pbr_objects() const noexcept { return pbr_; }

    // The PBR pipeline for the colour format, made once (after the shadows
    // it samples); its error leaves the frame on the basic pipeline.
    Result<void> init_pbr_pipeline(WGPUTextureFormat color_format);
    // Uploads the frame's PBR uniforms and shadow block and rebuilds the
    // PBR bind group; returns without one (not an error) when the layout,
    // the terrain or the shadow renderer is missing.
    Result<void> prepare_pbr_bind_group_internal(const TerrainPbrUniforms& uniforms);

    // The shadow renderer, moment passes and shadow block for this map size
    // and moment flag; nothing is made when the current ones match, and on
    // error the current ones stay.
    Result<void> init_shadows_for_config(std::uint32_t shadow_map_size, bool moment_maps);
    // The depth-only terrain pipeline, one uniform buffer and bind group per
    // cascade; nothing when the pipeline exists.
    Result<void> init_shadow_depth_pipeline();
    // Fresh per-cascade bind groups over the terrain's heightmap, or none
    // while the shadow objects are missing.
    std::vector<gpu::BindGroup> build_shadow_bind_groups_for(const ViewerTerrainData& terrain) const;
    // Fits the cascades to the camera and the sun and records one depth pass
    // per cascade, then the moment passes of a moment technique.
    void render_shadow_passes(const gpu::CommandEncoder& encoder, const qv::viewer::camera::FrameCamera& camera, std::uint32_t width,
                              std::uint32_t height);

    // The raster overlays: the stack (made by the first overlay load) and
    // its switches.
    std::optional<OverlayStack>& overlay_stack() noexcept { return overlay_stack_; }
    const std::optional<OverlayStack>& overlay_stack() const noexcept { return overlay_stack_; }
    // The raster stack, made empty on the scene's device when there is none.
    Result<OverlayStack*> ensure_overlay_stack();
    // The raster stack a scene review would install: the live one (or an
    // empty one on the scene's device) without the removed layers, plus the
    // replacements, with its composite built at the terrain's size when a
    // terrain is loaded; and the replacements' ids. Changes nothing.
    Result<std::pair<OverlayStack, std::vector<std::uint32_t>>> stage_review_raster_replacement(
        const std::vector<std::uint32_t>& removed_ids, std::vector<OverlayLayer> replacements) const;
    // Installs the stacks a scene review staged, dropping the old ones; the
    // overlay switch follows whether the raster stack shows a layer.
    void commit_review_stacks(OverlayStack raster, VectorOverlayStack vector);

    // The vector overlays: adds the layer (into the stack, created empty on
    // first use) packed relative to the render anchor and draped on the
    // loaded terrain where the layer asks; returns its id.
    Result<std::uint32_t> add_vector_overlay_with_id(std::optional<std::uint32_t> id, VectorOverlayLayer layer,
                                                     const foundation::math::DVec3& anchor);
    // Copies of the first layer with the id: name, GPU vertices, indices and
    // primitive.
    std::optional<VectorOverlayRenderData> vector_overlay_render_data(std::uint32_t id) const;
    // The stack a scene review would install: the live one (or an empty one)
    // without the removed layers, plus the replacements packed against the
    // terrain and the anchor, and the replacements' ids. Changes nothing.
    Result<std::pair<VectorOverlayStack, std::vector<std::uint32_t>>> stage_review_vector_replacement(
        const std::vector<std::uint32_t>& removed_ids, std::vector<VectorOverlayLayer> replacements,
        const foundation::math::DVec3& anchor) const;
    // Every layer packed again against a moved render anchor.
    void reanchor_vector_overlays(const foundation::math::DVec3& anchor);
    // Whether the overlays draw through weighted blended transparency, and
    // the mode's name for the frame's note.
    void set_overlay_oit(bool enabled, std::string mode);
    // The compose pipeline of weighted blended transparency, its sampler and
    // layout (each made once).
    Result<void> init_wboit_pipeline();
    std::optional<VectorOverlayStack>& vector_overlay_stack() noexcept { return vector_overlay_stack_; }
    const std::optional<VectorOverlayStack>& vector_overlay_stack() const noexcept { return vector_overlay_stack_; }

    // The PBR terrain's heightfield maps: made (or resized to the current
    // DEM and scale) for the enabled ones, "No terrain loaded" without a
    // terrain; then recorded into the frame's encoder before the main pass
    // (nothing without a terrain).
    Result<void> init_heightfield_compute_pipelines();
    void dispatch_heightfield_compute(const gpu::CommandEncoder& encoder, const foundation::math::Vec3& sun_direction);
    const HeightfieldCompute& heightfield_compute() const noexcept { return heightfield_; }
    // The PBR terrain's environment lighting in step with the configured
    // HDR path (terrain_ibl.hpp), and its release.
    Result<void> ensure_terrain_ibl_resources();
    void clear_terrain_ibl();
    const TerrainIbl& terrain_ibl() const noexcept { return ibl_; }
    // The volumetrics stage (terrain_volumetrics_stage.hpp).
    const TerrainVolumetricsStage& volumetrics() const noexcept { return volumetrics_; }

    const std::optional<ViewerTerrainData>& terrain() const noexcept { return terrain_; }
    // The loaded terrain's values for the commands that change its camera,
    // sun and display (its GPU objects stay the scene's own).
    TerrainValues* terrain_values() noexcept { return terrain_ ? &*terrain_ : nullptr; }
    std::uint64_t terrain_generation() const noexcept { return terrain_generation_; }
    std::uint64_t shadow_bind_group_generation() const noexcept { return shadow_bind_group_generation_; }
    WGPUTextureFormat color_format() const noexcept { return color_format_; }
    const std::optional<gpu::resources::TrackedTexture>& depth_texture() const noexcept { return depth_texture_; }
    // The screen frame's depth view, for what is drawn over the terrain
    // (none before the first screen frame).
    const gpu::TextureView* depth_view() const noexcept { return depth_view_ ? &depth_view_ : nullptr; }
    // The screen frame's WBOIT targets' size, while they exist.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> wboit_target_size() const {
        if (!wboit_.color_accum) return std::nullopt;
        return std::pair<std::uint32_t, std::uint32_t>{wboit_.width, wboit_.height};
    }
    const std::optional<gpu::resources::TrackedTexture>& fallback_texture() const noexcept { return fallback_texture_; }
    const std::optional<gpu::resources::TrackedTexture>& snapshot_depth_texture() const noexcept {
        return snapshot_depth_texture_;
    }

    // The motion-blur passes (motion_blur.hpp).
    TerrainMotionBlurPasses& motion_blur() noexcept { return motion_blur_; }
    // A blurred snapshot's coverage takes the place of the depth the last
    // offscreen render left.
    void replace_snapshot_depth(gpu::resources::TrackedTexture depth) { snapshot_depth_texture_ = std::move(depth); }
    // The PBR configuration's motion blur settings (stored clamped).
    const commands::ViewerMotionBlurConfig* motion_blur_config() const noexcept {
        return &pbr_config_.motion_blur;
    }
    // Test builds may refuse snapshot targets by label, as a refused
    // allocation would be; nothing is refused otherwise.
    Result<void> snapshot_target_allowed(std::string_view label) const;

private:
    ViewerTerrainScene(gpu::Device device, gpu::Queue queue, WGPUTextureFormat color_format, gpu::Backend backend)
        : device_(std::move(device)), queue_(std::move(queue)), color_format_(color_format), backend_(backend) {}

    // The PBR stages of a frame before its main pass: the pipeline, the
    // shadows and the bind group, each reported under the frame's tag
    // ("[render]" for the screen frame, "[snapshot]") and skipped on
    // failure. Decides whether the main pass draws with the PBR pipeline.
    void prepare_pbr_frame(const gpu::CommandEncoder& encoder, std::string_view tag, WGPUTextureFormat color_format,
                           const foundation::math::Mat4& view_proj, const qv::viewer::camera::FrameCamera& camera, std::uint32_t width,
                           std::uint32_t height);
    // Creates the denoise pass objects.
    Result<void> init_denoise_pass();

    // Vector overlays in a frame: preparation (fallback view, pipelines,
    // bind groups), the frame's render parameters, the per-size WBOIT
    // targets of the screen frame, and the passes.
    bool prepare_vector_overlays(bool snapshot);
    VectorRenderParams vector_render_params(const foundation::math::Mat4& view_proj, const qv::viewer::camera::FrameCamera& camera,
                                            std::uint32_t selected_feature_id) const;
    void ensure_wboit_targets(std::uint32_t width, std::uint32_t height);
    void draw_vector_overlays(const gpu::CommandEncoder& encoder, bool snapshot, const gpu::TextureView& color,
                              const gpu::TextureView& depth, std::uint32_t width, std::uint32_t height,
                              const VectorRenderParams& params);
    // A post-processing target of the snapshot (create_snapshot_color_target).
    Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> make_snapshot_target(
        std::string_view label, WGPUTextureFormat color_format, std::uint32_t width, std::uint32_t height) const;
    // The screen frame's finishing steps: per-size TAA resources, the
    // passes and their textures, and after the main pass the chain from
    // `main` to the target view.
    bool prepare_screen_post(std::uint32_t width, std::uint32_t height, render::taa::TaaRenderer* taa);
    post::ScreenStages screen_stages(const render::taa::TaaRenderer* taa) const;
    // The route through the textures that exist at this size; stages left
    // out record their degradation.
    post::ScreenRoute screen_post_route(std::uint32_t width, std::uint32_t height,
                                        const render::taa::TaaRenderer* taa) const;
    const gpu::TextureView& screen_surface(post::Surface surface, const gpu::TextureView& target,
                                           const render::taa::TaaRenderer* taa) const;
    void record_screen_post(const gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                            std::uint32_t height, const qv::viewer::camera::FrameCamera& camera, render::taa::TaaRenderer* taa,
                            const post::ScreenRoute& route);
    // Writes the frame's uniform block.
    void write_frame_uniforms(const foundation::math::Mat4& view_proj, const qv::viewer::camera::FrameCamera& camera);
    // The view settings measured from the frame camera.
    TerrainViewBlock frame_view_block(const qv::viewer::camera::FrameCamera& camera) const;
    // Compares a screen frame's view-projection with the last one (snapshots
    // have no temporal history and do not count).
    void note_screen_view_projection(const foundation::math::Mat4& view_proj);
    // The scatter pass of either frame over its colour and depth.
    Result<qv::terrain::scatter::ScatterFrameStats> render_scatter(const gpu::CommandEncoder& encoder,
                                                                   const gpu::TextureView& color,
                                                                   const gpu::TextureView& depth,
                                                                   const qv::viewer::camera::FrameCamera& camera, std::uint32_t width,
                                                                   std::uint32_t height) {
        return scatter_.render(device_, queue_, color_format_, encoder, color, depth, terrain_ ? &*terrain_ : nullptr,
                               camera, width, height);
    }
    // The main pass of either frame: cleared to the background, one indexed
    // draw of the whole grid.
    // The basic pipeline's overlay group for this frame: the composite made
    // or rebuilt when stale, the blend settings written.
    Result<void> prepare_basic_overlay();
    void record_main_pass(const gpu::CommandEncoder& encoder, std::string_view label, const gpu::TextureView& color,
                          const gpu::TextureView& depth) const;

    // The frame's heightfield set-up on the PBR path, its failure reported
    // under the frame's tag ("[render]", "[snapshot]"); the environment is
    // made ready by the PBR frame's own preparation.
    bool pbr_frame() const noexcept;
    // An update's HDR path is read when the command runs: a file whose
    // header or scanlines cannot be read refuses the update ("Failed to
    // load HDRI '<path>': <reason>"). An accepted update that gives the
    // path lets a load that failed before be tried again.
    Result<void> preflight_hdr_update(const commands::cmd::SetTerrainPbr& update) const;
    void note_hdr_update(const commands::cmd::SetTerrainPbr& update);
    void prepare_pbr_lighting(std::string_view tag);
    // The heightfield passes of a PBR frame, towards the terrain's sun.
    void record_pbr_heightfield(const gpu::CommandEncoder& encoder);
    // What the PBR settings ask of the heightfield maps and the environment.
    commands::ViewerHeightAoConfig height_ao_settings() const;
    commands::ViewerSunVisConfig sun_visibility_settings() const;
    // The volumetrics pass on the scene's device, and one run of it over the
    // loaded terrain.
    void init_volumetrics_pass() { volumetrics_.init_pass(device_, queue_, color_format_); }
    Result<void> apply_volumetrics(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                                   const gpu::TextureView& depth, const gpu::TextureView& output, std::uint32_t width,
                                   std::uint32_t height, const qv::viewer::camera::FrameCamera& camera) {
        return volumetrics_.apply(encoder, color, depth, output, width, height, camera, *terrain_, terrain_generation_);
    }

    gpu::Device device_;
    gpu::Queue queue_;
    WGPUTextureFormat color_format_;
    gpu::Backend backend_;

    std::optional<ViewerTerrainData> terrain_;
    std::uint64_t terrain_generation_ = 0;
    std::uint64_t shadow_bind_group_generation_ = 0;

    gpu::BindGroupLayout bind_group_layout_;  // "terrain_viewer.bind_group_layout"
    // Group 1 of the basic pipeline: the raster overlay composite, its
    // sampler and blend settings, bound anew every frame.
    gpu::BindGroupLayout overlay_group_layout_;  // "terrain_viewer.overlay_bind_group_layout"
    std::optional<gpu::resources::TrackedBuffer> basic_overlay_params_;
    gpu::BindGroup basic_overlay_group_;
    gpu::RenderPipeline pipeline_;            // "terrain_viewer.pipeline"

    std::optional<gpu::resources::TrackedTexture> depth_texture_;  // "terrain_viewer.depth"
    gpu::TextureView depth_view_;                              // "terrain_viewer.depth_view"
    std::uint32_t depth_width_ = 0;
    std::uint32_t depth_height_ = 0;

    std::optional<gpu::resources::TrackedTexture> fallback_texture_;  // "terrain_viewer.fallback_texture"
    gpu::TextureView fallback_view_;

    std::optional<gpu::resources::TrackedTexture> snapshot_depth_texture_;

    TerrainScatterStage scatter_;
    ViewerTerrainPbrConfig pbr_config_;
    TerrainViewSettings view_settings_;
    TerrainPbrObjects pbr_;
    HeightfieldCompute heightfield_;
    TerrainIbl ibl_;
    std::optional<OverlayStack> overlay_stack_;
    std::optional<VectorOverlayStack> vector_overlay_stack_;
    bool overlay_oit_enabled_ = false;
    std::string overlay_oit_mode_ = "standard";
    // The screen frame's weighted blended transparency (terrain_wboit.hpp).
    TerrainWboit wboit_;

    TerrainFinishingPasses finishing_;
    std::optional<gpu::resources::TrackedTexture> taa_zero_velocity_;  // "terrain_taa.zero_velocity", Rg16Float
    gpu::TextureView taa_zero_velocity_view_;
    std::string refused_snapshot_target_;  // test builds only
    TerrainMotionBlurPasses motion_blur_;
    TerrainVolumetricsStage volumetrics_;

    std::optional<render::taa::TaaRenderer> terrain_taa_;
    render::taa::JitterState terrain_jitter_;
    std::uint32_t render_width_ = 0;
    std::uint32_t render_height_ = 0;
    std::optional<foundation::math::Mat4> last_view_proj_;  // of the last screen frame
    bool taa_history_reset_ = false;
};

}  // namespace qv::viewer::terrain
