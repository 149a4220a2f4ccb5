// A snapshot of another size than the window. The terrain paths draw their
// snapshots at any size themselves; every other scene (objects, point
// clouds, labels, the fallback picture) is drawn through the window-sized
// targets, so for such a snapshot the frame is drawn once more, before the
// window's frame, into a set of targets of the snapshot's size, which a new
// window-sized set then replaces. Its commands go to the queue at once, so
// the window's frame writes its uniforms only after they were read.
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/secondary_paths.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

void Viewer::render_sized_snapshot(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t window_w = surface_config_.width, window_h = surface_config_.height;
    const auto fail = [&](const std::string& what) {
        const std::string line = "Snapshot failed: " + what;
        print_line_err(line);
        snapshots_->fail(line);
        snapshots_->target().reset();
    };
    if (auto retargeted = retarget(width, height); !retargeted) {
        fail(retargeted.error().display());
        return;
    }
    surface_config_.width = width;
    surface_config_.height = height;
    // The temporal resolve keeps a window-sized history; a frame of its own
    // size has none to blend with.
    const bool taa_on = transparency_taa_->taa_slot() && transparency_taa_->taa_slot()->enabled();
    if (taa_on) transparency_taa_->taa_slot()->set_enabled(false);

    auto stand_in = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.snapshot.sized_surface", width, height, surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (stand_in) {
        gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "Snapshot Encoder");
        // As the window's frame does, at this size.
        update_labels_for_frame(*camera_->cached());
        lighting_manager_->sync_astro_observation();
        lighting_manager_->update_lit_uniform();
        if (sky_->settings().enabled) SkyFogPasses::render_sky(*this, encoder);
        const gpu::TextureView view = stand_in->create_view();
        const GateFlags gates = GeometryPasses::render_geometry_stage(*this, encoder, view, true);
        SecondaryPaths(*this).render_secondary_paths(encoder, view, true, width, height, gates);
        submit_recorded(encoder);
    } else {
        fail(stand_in.error().display());
    }

    if (taa_on) transparency_taa_->taa_slot()->set_enabled(true);
    surface_config_.width = window_w;
    surface_config_.height = window_h;
    if (auto restored = retarget(window_w, window_h); !restored) {
        // As after a failed resize: nothing is drawn at this size until the
        // window's next resize brings new targets.
        failed_resize_size_ = PixelSize{window_w, window_h};
        print_line_err("Failed to resize render targets: " + restored.error().display());
    }
}

}  // namespace qv::viewer
