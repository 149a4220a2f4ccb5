#include "viewer/core/scene_review_presets.hpp"

#include "viewer/scene_review/pbr_preset.hpp"

namespace qv::viewer {

void store_review_sky(const scene_review::ReviewSkyValues& values, SkySettings& sky) {
    sky.enabled = values.enabled;
    sky.turbidity = values.turbidity;
    sky.ground_albedo = values.ground_albedo;
    sky.intensity = values.sun_intensity;
    sky.exposure = values.exposure;
}

void apply_scene_preset_to(terrain::ViewerTerrainScene* scene, SkySettings& sky, const json::Value* preset) {
    if (!preset) return;
    // Everything is read before anything is stored.
    const scene_review::ScenePresetValues values = scene_review::resolve_scene_preset(*preset);
    if (terrain::TerrainValues* terrain = scene ? scene->terrain_values() : nullptr)
        scene_review::store_scene_preset(values, *terrain);
    if (values.sky) store_review_sky(*values.sky, sky);
}

Result<void, std::string> apply_pbr_preset_to(terrain::ViewerTerrainScene* scene, const json::Value* preset) {
    if (!preset) return {};
    const cmd::SetTerrainPbr update = scene_review::pbr_update_from_preset(*preset);
    if (!scene) return {};
    if (auto applied = scene->set_terrain_pbr(update); !applied)
        return unexpected("scene-review terrain PBR preset rejected: " + applied.error().full_text());
    return {};
}

}  // namespace qv::viewer
