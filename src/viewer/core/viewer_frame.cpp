// One frame: keep the render frame near the camera, acquire the surface
// texture, turn a pending snapshot into this frame's request, draw (until
// the geometry stage, then the fallback picture where it lacked something),
// then finish: submit, write
// the snapshot, present, publish the revisions, keep the title's frame rate
// and run the queued captures.
#include <cmath>
#include <cstdio>
#include <utility>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/secondary_paths.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/snapshot_size.hpp"
#include "viewer/core/surface_fault_hook.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/frame_rate_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

const std::optional<PointCloudState>& Viewer::point_cloud() const { return point_cloud_manager_->cloud(); }

std::optional<PointCloudState>& Viewer::point_cloud_slot() { return point_cloud_manager_->cloud(); }

std::optional<SurfaceError> Viewer::render() {
    // 1-2. The anchor follows the camera once it strays past the rebase
    // distance; what is held relative to it is then stale.
    camera::FrameCamera camera = selected_frame_camera();
    const foundation::math::DVec3 rebase_point = camera.rebase_point();
    if (all_finite(rebase_point) && camera::frame_distance(rebase_point, anchor_.origin) > anchor_.rebase_distance) {
        anchor_.origin = rebase_point;
        camera_->cached() = selected_frame_camera();
        camera_->count_rebase();
        // The cloud's instances are offsets from the anchor: rebuild them.
        if (point_cloud_manager_->cloud()) point_cloud_manager_->cloud()->repack(queue(), anchor_.origin);
        vector_overlay_command::reanchor(*this);
        invalidate_viewport_histories(surface_config_.width, surface_config_.height);
        ++history_invalidation_count_;
    } else {
        camera_->cached() = camera;
    }

    // 3. The frame's statistics, before anything can fail.
    publish_frame_stats(*camera_->cached());

    // 4. The frame's texture.
    if (auto injected = take_injected_surface_error()) return *injected;
    auto acquired = presentation_->acquire();
    if (auto* error = std::get_if<SurfaceError>(&acquired)) return *error;
    AcquiredFrame frame = std::move(std::get<AcquiredFrame>(acquired));

    if (frame_count_ == 0) print_line_err("[viewer-debug] entering render loop (first frame)");

    // 7. The auto snapshot fires once per viewer, on the first frame with no
    // other snapshot pending.
    if (snapshots_->take_auto_request())
        print_line_err("[viewer-debug] auto snapshot requested: " + *snapshots_->pending_path());

    // 8. The snapshot size: both overrides, else the window.
    bool snapshot_active = false;
    std::uint32_t snap_w = surface_config_.width, snap_h = surface_config_.height;
    if (snapshots_->pending()) {
        const SnapshotSize size = snapshot_size(config_.snapshot_width, config_.snapshot_height,
                                                {surface_config_.width, surface_config_.height});
        snap_w = size.width;
        snap_h = size.height;
        if (snap_w != surface_config_.width || snap_h != surface_config_.height) {
            char line[160];
            std::snprintf(line, sizeof line, "[viewer] Snapshot requested at %ux%u (window: %ux%u)", snap_w, snap_h,
                          surface_config_.width, surface_config_.height);
            print_line_err(line);
        }
        // A size no texture can have would leave the request pending
        // forever: it is refused now and dropped. (Requests are checked when
        // they arrive; the window may have changed size since.)
        if (auto refused = snapshot_size_refusal(size, max_texture_2d_)) {
            const bool sides_fit = snap_w != 0 && snap_h != 0 && snap_w <= max_texture_2d_ && snap_h <= max_texture_2d_;
            const std::string line =
                sides_fit ? "Snapshot failed: " + *refused
                          : "Snapshot failed: snapshot size " + std::to_string(snap_w) + "x" + std::to_string(snap_h) +
                                " is outside the device's 2-D texture range (1 to " + std::to_string(max_texture_2d_) +
                                ")";
            print_line_err(line);
            snapshots_->fail(line);
        } else {
            snapshot_active = true;
        }
    }

    // A snapshot of another size than the window is drawn apart, and first,
    // unless a terrain draws it: the window's targets cannot hold it.
    const bool sized_snapshot = snapshot_active &&
                                (snap_w != surface_config_.width || snap_h != surface_config_.height) &&
                                !terrain_->draws_snapshot();
    const bool snapshot_in_frame = snapshot_active && !sized_snapshot;
    std::optional<gpu::resources::TrackedTexture> sized_target;
    bool sized_sky = false;
    if (sized_snapshot) {
        render_sized_snapshot(snap_w, snap_h);
        // Out of the window frame's way: its passes draw into a snapshot
        // target only when they made it.
        sized_target = std::exchange(snapshots_->target(), std::nullopt);
        sized_sky = sky_->snapshot_rendered();
    }

    // 9. One encoder for the whole frame.
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "Render Encoder");

    // 10. The labels laid out for this frame's camera (picking reads it
    // until the next frame).
    update_labels_for_frame(*camera_->cached());

    // The light follows the observation and the camera.
    lighting_manager_->sync_astro_observation();
    lighting_manager_->update_lit_uniform();

    // 11. The sky behind the scene.
    if (sky_->settings().enabled) SkyFogPasses::render_sky(*this, encoder);

    // 12. The geometry stage; 13. what it could not draw.
    const GateFlags gates = GeometryPasses::render_geometry_stage(*this, encoder, frame.view, snapshot_in_frame);
    geometry_manager_->last_gates() = gates;
    SecondaryPaths(*this).render_secondary_paths(encoder, frame.view, snapshot_in_frame, snap_w, snap_h, gates);

    // 14. Finishing.
    frame.view.reset();
    if (sized_snapshot) {
        // What this frame's snapshot is: the one drawn apart.
        snapshots_->target() = std::move(sized_target);
        sky_->set_snapshot_rendered(sized_sky);
    }
    finish_frame(std::move(encoder));
    return std::nullopt;
}

void Viewer::submit_recorded(const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(device(), encoder);
    if (commands)
        gpu::submit(queue(), {&*commands});
    else
        print_line_err("[viewer] frame recording failed: " + commands.error().display());
}

void Viewer::finish_frame(gpu::CommandEncoder encoder) {
    // 1. Submit the frame, alone.
    submit_recorded(encoder);

    // 2. The snapshot, after the frame's work is queued.
    snapshots_->write(device(), queue());

    // 3. Present; 4. everything applied so far is on screen.
    presentation_->present();
    rendered_frame_revision_ = applied_command_revision_;
    ipc_state::update_ipc_revision_stats(applied_command_revision_, rendered_frame_revision_);

    // 6. Frame rate over whole seconds, and the title with it.
    ++frame_count_;
    if (const std::optional<float> fps = frame_rate_->count_frame()) {
        char fps_text[64];
        std::snprintf(fps_text, sizeof fps_text, "%.1f", *fps);
        frame_rate_->set_title(config_.title + " | FPS: " + fps_text + " | Mode: " +
                               std::string(camera::mode_name(camera_->controller().mode)) + " | Viz: " + std::string(commands::viz_name(viz_mode_)));
        presentation_->set_title(frame_rate_->title());
    }

    // 7. A G-buffer dump asked for, then the captures queued before this
    // frame finished.
    if (std::exchange(gi_manager_->settings().dump_gbuffer_requested, false)) {
        if (auto dumped = gi_manager_->dump_gbuffer_artifacts(); !dumped)
            // The outermost message only, as for the captures.
            print_line_err("[P5] dump failed: " + dumped.error().message());
    }
    run_queued_captures();
}

}  // namespace qv::viewer
