// The terrain scene's PBR and overlay state as the terrain commands change
// it.
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

Result<void> ViewerTerrainScene::set_terrain_pbr(const cmd::SetTerrainPbr& config) {
    if (auto hdr = preflight_hdr_update(config); !hdr) return hdr;
    pbr_ = config;
    apply_post_effect_settings(config);
    apply_volumetrics_settings(config);
    note_hdr_update(config);
    return {};
}

}  // namespace qv::viewer::terrain
