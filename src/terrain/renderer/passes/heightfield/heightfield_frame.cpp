#include "terrain/renderer/passes/heightfield/heightfield_frame.hpp"

#include <mutex>
#include <optional>

#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

// The main group reads the scene's view slot (under its lock), so the fresh
// output of a pass that ran is published there.
void publish_heightfield_view(TerrainScene& scene, const HeightfieldPassTarget& target,
                              std::optional<gpu::TextureView>& slot) {
    std::optional<gpu::TextureView> view = target.sample_view();
    foundation::util::EngineLock lock(scene.heightfield.views_mutex);
    slot = std::move(view);
}

}  // namespace

Result<bool> record_frame_height_ao(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                    const terrain::params::TerrainParams& params, const UploadedHeightInputs& heights,
                                    std::uint32_t width, std::uint32_t height, const HeightPagingBinding* height_pages) {
    auto on = compute_height_ao_pass(scene, scene.heightfield.height_ao_target, encoder, heights.heightmap_view, width, height,
                                     params.terrain_span, params.z_scale, heights.width, heights.height,
                                     params.decoded, height_pages);
    if (on && *on) publish_heightfield_view(scene, scene.heightfield.height_ao_target, scene.heightfield.height_ao_view);
    return on;
}

Result<bool> record_frame_sun_visibility(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                         const terrain::params::TerrainParams& params,
                                         const UploadedHeightInputs& heights, std::uint32_t width,
                                         std::uint32_t height, const HeightPagingBinding* height_pages) {
    auto on = compute_sun_visibility_pass(scene, scene.heightfield.sun_vis_target, encoder, heights.heightmap_view, width,
                                          height, params.terrain_span, params.z_scale, heights.width, heights.height,
                                          params.decoded, height_pages);
    if (on && *on) publish_heightfield_view(scene, scene.heightfield.sun_vis_target, scene.heightfield.sun_vis_view);
    return on;
}

}  // namespace qv::terrain::renderer
