#include "terrain/renderer/passes/forward/draw_path.hpp"

#include "foundation/core/degradation.hpp"

namespace qv::terrain::renderer {

TerrainDrawPath choose_terrain_draw_path(const TerrainDrawConditions& c) {
    TerrainDrawPath path;
    if (c.culling == "hzb_two_phase") {
        // The culler tests the level-of-detail selection's indirect draws
        // against depth pyramids built from a single-sample depth target.
        path.two_phase_culling = c.single_sample && c.selection_encoded && c.two_phase_culler;
        if (!path.two_phase_culling)
            path.fallbacks.push_back({"terrain_hzb_two_phase",
                                      "requires single-sample clipmap geometry; using frustum-only indirect draws"});
    }
    if (c.shading == "visibility") {
        // The visibility buffer keeps one clipmap triangle identity per
        // pixel: other geometry has no such identities, a multisampled
        // target more than one per pixel, and a device without primitive
        // indices cannot tell the triangles apart.
        path.visibility_shading = c.clipmap_provider && c.single_sample && c.primitive_index;
        if (!path.visibility_shading)
            path.fallbacks.push_back({"terrain_visibility_buffer",
                                      "requires single-sample clipmap geometry; using forward material shading"});
    }
    return path;
}

void record_draw_path_fallbacks(const TerrainDrawPath& path) {
    for (const DrawPathFallback& fallback : path.fallbacks)
        record_degradation("rendering_fallback", fallback.name, fallback.consequence);
}

}  // namespace qv::terrain::renderer
