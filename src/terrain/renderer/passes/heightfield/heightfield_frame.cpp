#include "terrain/renderer/passes/heightfield/heightfield_frame.hpp"

#include <mutex>
#include <optional>

#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

// The main group reads the scene's view slots (under their lock), so the
// fresh output of a pass that ran is published there: in the slot the
// shading samples, and in the AO debug view's slot, which shows the height
// AO (slot a) or, without it, the sun visibility (slot b). A pass that did
// not run clears its debug slot, so the debug view shows what this frame
// computed.
void publish_heightfield_view(TerrainScene& scene, const HeightfieldPassTarget& target,
                              std::optional<gpu::TextureView>& slot, std::optional<gpu::TextureView>& debug_slot) {
    std::optional<gpu::TextureView> view = target.sample_view();
    std::optional<gpu::TextureView> debug = target.sample_view();
    foundation::util::EngineLock lock(scene.heightfield.views_mutex);
    slot = std::move(view);
    debug_slot = std::move(debug);
}

void clear_debug_view(TerrainScene& scene, std::optional<gpu::TextureView>& debug_slot) {
    foundation::util::EngineLock lock(scene.heightfield.views_mutex);
    debug_slot.reset();
}

void publish_outcome(TerrainScene& scene, const Result<bool>& on, const HeightfieldPassTarget& target,
                     std::optional<gpu::TextureView>& slot, std::optional<gpu::TextureView>& debug_slot) {
    if (!on) return;
    if (*on)
        publish_heightfield_view(scene, target, slot, debug_slot);
    else
        clear_debug_view(scene, debug_slot);
}

}  // namespace

Result<bool> record_frame_height_ao(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                    const terrain::params::TerrainParams& params, const UploadedHeightInputs& heights,
                                    std::uint32_t width, std::uint32_t height, const HeightPagingBinding* height_pages) {
    auto on = compute_height_ao_pass(scene, scene.heightfield.height_ao_target, encoder, heights.heightmap_view, width, height,
                                     params.terrain_span, params.z_scale, heights.width, heights.height,
                                     params.decoded, height_pages);
    publish_outcome(scene, on, scene.heightfield.height_ao_target, scene.heightfield.height_ao_view,
                    scene.heightfield.ao_debug_view_a);
    return on;
}

Result<bool> record_frame_sun_visibility(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                         const terrain::params::TerrainParams& params,
                                         const UploadedHeightInputs& heights, std::uint32_t width,
                                         std::uint32_t height, const HeightPagingBinding* height_pages) {
    auto on = compute_sun_visibility_pass(scene, scene.heightfield.sun_vis_target, encoder, heights.heightmap_view, width,
                                          height, params.terrain_span, params.z_scale, heights.width, heights.height,
                                          params.decoded, height_pages);
    publish_outcome(scene, on, scene.heightfield.sun_vis_target, scene.heightfield.sun_vis_view,
                    scene.heightfield.ao_debug_view_b);
    return on;
}

}  // namespace qv::terrain::renderer
