// The interactive viewer: a device of its own presenting into a window (or
// an offscreen stand-in), its window-sized targets, the cameras kept in a
// camera-relative frame, input, and the frame with its snapshots and title.
// It lives on the thread that made it; nothing here is shared.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/surface.hpp"
#include "render/overlay/text_overlay_renderer.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "repro/timing/gpu_timing.hpp"
#include "viewer/camera/camera_controller.hpp"
#include "viewer/camera/frame_camera.hpp"
#include "viewer/core/capture_procedures.hpp"
#include "viewer/core/command_batch.hpp"
#include "viewer/core/composite_pipelines.hpp"
#include "viewer/core/gate_flags.hpp"
#include "viewer/core/geometry_pipelines.hpp"
#include "viewer/core/input_event.hpp"
#include "viewer/core/lighting_state.hpp"
#include "viewer/core/presentation.hpp"
#include "viewer/core/scene_settings.hpp"
#include "viewer/core/viewer_config.hpp"
#include "viewer/commands/viz_mode.hpp"
#include "viewer/core/viewport_targets.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::mesh {
struct TriangleMesh;
}

namespace qv::viewer {

class LabelsManager;
class SnapshotManager;
class FogManager;
class SkyManager;
class TerrainManager;
class SceneReviewManager;
class PickingManager;
class TransparencyTaaManager;
class FrameRateManager;
class CameraManager;
class MeshManager;
class GeometryManager;
class PointCloudManager;
class GiManager;
class LightingManager;
struct P51CornellSceneState;
// The mesh's records (mesh_state.hpp) and the point cloud's
// (pointcloud_state.hpp), which the accessors below return by reference.
struct ObjectTransform;
struct ViewerMesh;
struct PointCloudState;

class Viewer {
public:
    // Builds the viewer on the presentation (window or offscreen), in the
    // fixed order of its construction; the first failing step ends it with
    // that step's text, releasing everything made so far.
    static Result<std::unique_ptr<Viewer>> create(std::unique_ptr<Presentation> presentation, ViewerConfig config);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // One frame; a surface error ends it before anything is drawn.
    std::optional<SurfaceError> render();
    // Moves the camera by the held keys; once per redraw, before render.
    void update(float dt);
    // True when the viewer consumed the event.
    bool handle_input(const InputEvent& event);

    void resize(std::uint32_t width, std::uint32_t height);
    // The window-sized targets (and every bind group over them) remade at
    // another size; the surface is left as it is. On failure nothing changed.
    Result<void> retarget(std::uint32_t width, std::uint32_t height);
    void recover_surface();
    void invalidate_viewport_histories(std::uint32_t width, std::uint32_t height);

    // The window-size gate: a size worth drawing at.
    bool size_gate_passes(PixelSize size) const;

    // The managers, each with its own header, state and per-frame work (and
    // the handler of its command route where it has one); they live as long
    // as the viewer.
    PickingManager& picking() { return *picking_; }
    const PickingManager& picking() const { return *picking_; }
    LabelsManager& labels() { return *labels_; }
    const LabelsManager& labels() const { return *labels_; }
    SceneReviewManager& scene_review() { return *scene_review_; }
    const SceneReviewManager& scene_review() const { return *scene_review_; }
    const FogManager& fog() const { return *fog_; }
    SkyManager& sky() { return *sky_; }
    const SkyManager& sky() const { return *sky_; }
    TerrainManager& terrain() { return *terrain_; }
    const TerrainManager& terrain() const { return *terrain_; }
    SnapshotManager& snapshots() { return *snapshots_; }
    const SnapshotManager& snapshots() const { return *snapshots_; }
    TransparencyTaaManager& transparency_taa() { return *transparency_taa_; }
    const TransparencyTaaManager& transparency_taa() const { return *transparency_taa_; }
    // The frame rate and title; tests give it a manual clock.
    FrameRateManager& frame_rate() { return *frame_rate_; }
    const FrameRateManager& frame_rate() const { return *frame_rate_; }
    // The GI stack and the verification captures' entry points.
    GiManager& gi() { return *gi_manager_; }
    const GiManager& gi() const { return *gi_manager_; }

    camera::FrameCamera selected_frame_camera() const;
    camera::RenderFrameAnchor prospective_frame_anchor() const;
    std::optional<std::string> validate_content_points(const std::vector<foundation::math::DVec3>& points) const;
    bool object_transform_is_identity() const;

    std::optional<std::string> preflight_command_batch(const std::vector<commands::ViewerCmd>& batch) const;
    // Applies one command through its family's route; returns the refusal
    // text, or nothing when accepted (which advances the applied revision).
    std::optional<std::string> handle_cmd(commands::ViewerCmd command);
    // Records the refusal of the command being applied; only the first one
    // of a command counts. The handler returns right after.
    void reject_command(std::string text);
    // Completion of a command: its refusal, or one more applied command
    // published to the shared statistics.
    std::optional<std::string> finish_command();

    // Replaces the mesh the geometry passes draw (the object transform back
    // to identity); an empty mesh or a failed buffer changes no buffer.
    Result<void> upload_mesh(const mesh::TriangleMesh& mesh);
    const ViewerMesh& mesh() const;
    ObjectTransform& object_transform();
    // Installs an accepted object transform: one more transform revision,
    // published with whether it is the identity.
    void commit_object_transform(const ObjectTransform& transform);
    std::uint64_t transform_revision() const;
    // The mesh, its albedo and geometry bind group, and the object transform.
    MeshManager& mesh_manager() { return *mesh_manager_; }
    const MeshManager& mesh_manager() const { return *mesh_manager_; }

    // Lighting (the light, environment, BRDF and debug settings), and its
    // manager (the lit pass, the environment, the sun's sources).
    LightingState& lighting();
    const LightingState& lighting() const;
    LightingManager& lighting_manager() { return *lighting_manager_; }
    const LightingManager& lighting_manager() const { return *lighting_manager_; }

    void set_viz_mode(commands::VizMode mode) { viz_mode_ = mode; }
    commands::VizMode viz_mode() const { return viz_mode_; }
    // The gate flags of the last geometry stage, none before the first frame.
    const std::optional<GateFlags>& last_gate_flags() const;
    bool has_geometry_bind_group() const;
    std::uint64_t object_overlay_draw_count() const;
    std::uint64_t geometry_pass_count() const;
    // The texture the composite showed, by label, in the last frame.
    const std::string& last_composite_source() const;
    const std::optional<CompositePipeline>& composite_pipeline() const;

    // The frame's sky texture copied into a colour target, depth-tested
    // against the far plane when `depth` is given, over every pixel
    // otherwise.
    void present_sky_output(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                            const gpu::TextureView* depth);

    // The size later snapshots are taken at, and the field of view.
    void set_snapshot_size(std::uint32_t width, std::uint32_t height) {
        config_.snapshot_width = width;
        config_.snapshot_height = height;
    }
    void set_fov_deg(float fov_deg) { config_.fov_deg = fov_deg; }

    // The sky, fog and HUD settings and the queued captures.
    SceneSettings& scene_settings() { return scene_; }
    const SceneSettings& scene_settings() const { return scene_; }

    // The verification captures. The procedure a kind runs (replacing the
    // built-in one); the queue is run at the end of every frame.
    void set_capture_procedure(CaptureKind kind, CaptureProcedure procedure);

    // The mesh once into the G-buffer with the frame's camera (nothing
    // without a mesh, the geometry pipeline, the effects or a depth target).
    Result<void> render_geometry_to_gbuffer_once();
    // The box scene (cornell_scene.hpp) in place of the viewer's mesh, with
    // the sky and fog off, the material view and the scene's camera; the
    // viewer's state comes back (its G-buffer drawn again from the restored
    // scene, for the captures after), and the viewer is as it was when the set-up
    // fails. Its grey albedo takes the place of the viewer's for the capture
    // and the viewer's comes back afterwards; when the viewer had none, the
    // grey one stays and later set-ups reuse it. The sampler is made only
    // when the viewer has none.
    Result<P51CornellSceneState> setup_p51_cornell_scene();
    void restore_p51_cornell_scene(P51CornellSceneState state);

    // The renderer's terrain scene a terrain viewer starts with, on this
    // viewer's device, adapter and queue, when the window loop asks.
    Result<void> start_terrain_scene();

    // The point cloud (none until the first successful load); the
    // point-cloud commands replace or change it.
    const std::optional<PointCloudState>& point_cloud() const;
    std::optional<PointCloudState>& point_cloud_slot();
    const ObjectTransform& object_transform() const;
    PointCloudManager& point_cloud_manager() { return *point_cloud_manager_; }
    const PointCloudManager& point_cloud_manager() const { return *point_cloud_manager_; }

    // The reflection test scene: its backdrop and sphere row in place of the
    // mesh, its painted albedo, its banded reflection environment and its
    // camera, from the preset the first apply read (the file under the
    // working directory, or the built-in scene). A failing step returns its
    // error and keeps the steps before it.
    Result<void> apply_ssr_scene_preset();
    bool ssr_scene_applied() const { return ssr_scene_applied_; }
    const std::optional<ssr_scene::SsrScenePreset>& ssr_scene_preset() const { return ssr_preset_; }

    // The labels laid out for a frame camera with the selection of the
    // picking system at the surface's size.
    void update_labels_for_frame(const camera::FrameCamera& camera);

    // Re-applies the scene review's state into the scene: everything staged
    // first, committed only when every stage succeeded; on success the
    // registry's applied-id lists name what is now installed.
    Result<void, std::string> reapply_scene_review_state();

    // The hits under a window pixel, label first, then the scene nearest
    // first; updates the selection and queues one click event when
    // anything is hit.
    std::uint64_t pick_at_screen(std::uint32_t x, std::uint32_t y, bool shift, bool ctrl);
    // The camera of the last frame drawn, when there was one; else the one
    // selected now.
    camera::FrameCamera pick_camera() const;

    // Read-only views for callers and tests.
    const ViewerConfig& config() const { return config_; }
    const gpu::AdapterInfo& adapter_info() const { return adapter_info_; }
    const gpu::Device& device() const { return device_->device(); }
    const gpu::Queue& queue() const { return device_->queue(); }
    std::uint32_t max_texture_dimension_2d() const { return max_texture_2d_; }
    const gpu::SurfaceConfiguration& surface_config() const { return surface_config_; }
    const ViewportTargets& targets() const { return targets_; }
    Presentation& presentation() { return *presentation_; }
    // The general camera's controller and what the frame keeps of the cameras.
    CameraManager& camera() { return *camera_; }
    const CameraManager& camera() const { return *camera_; }
    const camera::RenderFrameAnchor& frame_anchor() const { return anchor_; }
    std::uint64_t history_invalidation_count() const { return history_invalidation_count_; }
    std::uint64_t frame_count() const { return frame_count_; }
    std::optional<PixelSize> failed_resize_size() const { return failed_resize_size_; }
    std::uint64_t rendered_frame_revision() const { return rendered_frame_revision_; }
    std::uint64_t applied_command_revision() const { return applied_command_revision_; }
    std::uint32_t surface_configure_count() const { return surface_configure_count_; }
    bool has_gpu_timing() const { return gpu_timing_.has_value(); }
    const render::screen_space::ScreenSpaceEffectsManager* effects_manager() const { return effects_ ? &*effects_ : nullptr; }
    render::screen_space::ScreenSpaceEffectsManager* effects_manager() { return effects_ ? &*effects_ : nullptr; }
    render::overlay::TextOverlayRenderer& text_overlay() { return *text_overlay_; }
    const render::shadows::CsmRenderer& shadow_map() const { return *shadow_map_; }

private:
    // The steps of create (viewer_construct.cpp).
    friend struct ViewerConstruction;
    // The steps of the geometry stage (geometry_stage.cpp).
    friend struct GeometryStage;
    // The mesh passes and the geometry bind group (geometry_passes.hpp).
    friend struct GeometryPasses;
    // The sky and fog passes (sky_fog_passes.hpp).
    friend struct SkyFogPasses;
    // The GI stack runs over the viewer's G-buffer, lighting and composite.
    friend class GiManager;
    friend class LightingManager;
    // The passes after the geometry stage (secondary_paths.hpp).
    friend class SecondaryPaths;
    // What the test bindings reach inside for (viewer_test_hooks.hpp, test
    // builds only); declared in every build so that the class reads the same
    // in units compiled with and without the hooks.
    friend class ViewerTestHooks;
    Viewer();

    bool configure_surface();
    bool validate_general(const camera::CameraPose& pose, const char* prefix) const;
    void finish_frame(gpu::CommandEncoder encoder);
    // Finishes and submits what the encoder recorded (a failure is printed).
    void submit_recorded(const gpu::CommandEncoder& encoder);
    // Runs every queued capture, first queued first, printing the failure
    // line of each one that fails; the queue is empty afterwards.
    void run_queued_captures();
    // The albedo picture the box scene's set-up replaced, back in place.
    void put_back_albedo(P51CornellSceneState& state);
    void print_rejection(const char* prefix, const camera::CameraFrameError& error) const;
    void publish_frame_stats(const camera::FrameCamera& camera) const;

    // The frame's camera: the one cached for the frame, else the selection.
    camera::FrameCamera current_frame_camera() const;
    foundation::math::Mat4 frame_view_matrix() const;
    foundation::math::Mat4 object_model_matrix() const;
    foundation::math::Mat4 frame_projection(std::uint32_t width, std::uint32_t height, bool jittered) const;

    // A snapshot of another size than the window: the frame drawn again,
    // into targets of the snapshot's size (sized_snapshot.cpp).
    void render_sized_snapshot(std::uint32_t width, std::uint32_t height);
    // For a scene without a mesh: the G-buffer and its depth target cleared
    // once, as such a scene leaves them (nothing without the effects or a
    // depth target).
    Result<void> clear_gbuffer_once();

    std::unique_ptr<Presentation> presentation_;
    gpu::SurfaceConfiguration surface_config_;
    gpu::Instance instance_;
    gpu::Adapter adapter_;
    std::unique_ptr<gpu::DeviceContext> device_;
    std::uint32_t max_texture_2d_ = 8192;
    ViewerConfig config_;
    gpu::AdapterInfo adapter_info_;
    ViewportTargets targets_;
    bool has_geometry_pipeline_ = false;
    gpu::RenderPipeline fallback_pipeline_;
    std::optional<repro::timing::GpuTimingManager> gpu_timing_;
    std::optional<render::screen_space::ScreenSpaceEffectsManager> effects_;
    std::optional<render::overlay::TextOverlayRenderer> text_overlay_;
    // The sun's cascaded shadow map (always made; drawn into once the
    // scene stages exist).
    std::optional<render::shadows::CsmRenderer> shadow_map_;
    // What the composite reads as fog this frame.
    const gpu::TextureView& composite_fog_view() const;

    camera::RenderFrameAnchor anchor_;
    SceneSettings scene_;
    std::optional<ssr_scene::SsrScenePreset> ssr_preset_;
    bool ssr_scene_applied_ = false;
    // The reflection effect's fallback environment once the scene is applied.
    std::optional<gpu::resources::TrackedTexture> ssr_env_;
    std::optional<PixelSize> failed_resize_size_;

    commands::VizMode viz_mode_ = commands::VizMode::Material;

    std::array<CaptureProcedure, kCaptureKindCount> capture_procedures_;

    std::uint64_t frame_count_ = 0;
    std::uint64_t history_invalidation_count_ = 0;
    std::optional<std::string> pending_command_error_;
    std::uint64_t applied_command_revision_ = 0;
    std::uint64_t rendered_frame_revision_ = 0;
    std::uint32_t surface_configure_count_ = 0;

    // The managers (in the order Viewer() makes them).
    std::unique_ptr<PickingManager> picking_;
    std::unique_ptr<LabelsManager> labels_;
    std::unique_ptr<SceneReviewManager> scene_review_;
    std::unique_ptr<FogManager> fog_;
    std::unique_ptr<SkyManager> sky_;
    std::unique_ptr<TerrainManager> terrain_;
    std::unique_ptr<SnapshotManager> snapshots_;
    std::unique_ptr<TransparencyTaaManager> transparency_taa_;
    std::unique_ptr<FrameRateManager> frame_rate_;
    std::unique_ptr<GiManager> gi_manager_;
    std::unique_ptr<LightingManager> lighting_manager_;
    std::unique_ptr<CameraManager> camera_;
    std::unique_ptr<MeshManager> mesh_manager_;
    // The geometry, composite and shadow-depth pipelines and their state.
    std::unique_ptr<GeometryManager> geometry_manager_;
    std::unique_ptr<PointCloudManager> point_cloud_manager_;
};

// Whole lines on the standard streams, flushed at once.
using foundation::util::print_line_err;
using foundation::util::print_line_out;

}  // namespace qv::viewer
