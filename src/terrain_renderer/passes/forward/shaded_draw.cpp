#include "terrain_renderer/passes/forward/shaded_draw.hpp"

#include "terrain_renderer/base/try_assign.hpp"
#include "terrain_renderer/passes/visibility/visibility_buffer.hpp"
#include "terrain_renderer/passes/visibility/visibility_passes.hpp"

namespace qv::terrain_renderer {

Result<std::uint32_t> draw_terrain_shaded(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                          const TerrainPassGroups& groups, const TerrainProgramFeatures& features,
                                          const TerrainDrawPath& path, const TerrainDrawSource& source,
                                          bool keep_color) {
    TerrainScene& scene = frame.scene;
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    // Single-sample clipmap frames count their pixels in the visibility
    // buffer whichever way they shade.
    const bool counted = terrain_geometry_is_clipmap(scene) && frame.targets.sample_count == 1;
    if (counted) QV_TRY(ensure_visibility_buffer(scene, frame.targets.internal_width, frame.targets.internal_height));
    // The counters count this frame's terrain shading alone.
    gpu::clear_buffer(encoder, scene.vt.frame_counters->buffer());

    std::uint32_t draws = 0;
    if (path.visibility_shading) {
        // Depth is kept exactly when the colour is: the background pass
        // that drew the colour cleared depth as well.
        QV_TRY_ASSIGN(written, encode_visibility_draw_pass(scene, encoder, frame.targets, *groups.main, keep_color,
                                                           false, source));
        QV_TRY(encode_visibility_resolve_pass(scene, encoder, frame.targets, groups, features, keep_color, source));
        draws = written;
    } else {
        if (counted) QV_TRY(clear_visibility_identities(scene, encoder));
        QV_TRY_ASSIGN(drawn, encode_terrain_draw_pass(scene, encoder, frame.targets, groups, features, keep_color,
                                                      false, source));
        draws = drawn;
    }
    if (counted && !scene.scripted_descent()) {
        QV_TRY(stage_visibility_stats(scene, encoder));
        frame.visibility_stats_staged = true;
    }
    return draws;
}

}  // namespace qv::terrain_renderer
