#include "terrain/renderer/passes/forward/material_vt_prefetch.hpp"

#include <cmath>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

namespace qv::terrain::renderer {

terrain::material_vt::PrefetchSelector material_vt_prefetch_selector(std::uint32_t width, std::uint32_t height) {
    return [width, height](const terrain::material_vt::PrefetchQuery& query) {
        const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(query.predicted);
        std::vector<terrain::clipmap::TileInfo> tiles;
        tiles.reserve(query.candidates.size());
        for (const terrain::material_vt::PrefetchTile& c : query.candidates) {
            terrain::clipmap::TileInfo t;
            t.tile_id = c.tile_id;
            t.bounds_min = c.bounds_min;
            t.bounds_max = c.bounds_max;
            t.camera_relative_center = c.camera_relative_center;
            // No heights of its own: the selection's bounds below serve.
            t.height_min = 1.0f;
            t.height_max = 0.0f;
            tiles.push_back(t);
        }
        terrain::clipmap::LodSelectionConfig config;
        config.viewport_width = width;
        config.viewport_height = height;
        config.fov_y = query.predicted.fov_y_deg * static_cast<float>(M_PI / 180.0);
        config.terrain_span = query.span;
        config.tile_size = query.tile_extent;
        // The pages lie on the ground; a box as tall as the terrain is wide
        // keeps whatever relief stands on them in view.
        const LodSelectionResult selected = cpu_lod_select(tiles, camera.proj * camera.view, config, camera.eye[0],
                                                           camera.eye[1], -query.span, query.span);
        std::vector<std::uint32_t> ids;
        ids.reserve(selected.tiles.size());
        for (const terrain::clipmap::TileInfo& t : selected.tiles) ids.push_back(t.tile_id);
        return ids;
    };
}

}  // namespace qv::terrain::renderer
