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

void apply_scene_preset_to(terrain::ViewerTerrainScene* scene, SkySettings& sky, const foundation::json::Value* preset) {
    if (!preset) return;
    // Everything is read before anything is stored.
    const scene_review::ScenePresetValues values = scene_review::resolve_scene_preset(*preset);
    if (terrain::TerrainValues* terrain = scene ? scene->terrain_values() : nullptr)
        scene_review::store_scene_preset(values, *terrain);
    if (values.sky) store_review_sky(*values.sky, sky);
}

namespace {

scene_review::ReviewSkyValues review_sky_of(const SkySettings& sky) {
    return {sky.enabled, sky.turbidity, sky.ground_albedo, sky.intensity, sky.exposure};
}

}  // namespace

PresetUndo apply_scene_preset_with_undo(terrain::ViewerTerrainScene* scene, SkySettings& sky,
                                        const foundation::json::Value& preset) {
    PresetUndo undo;
    terrain::TerrainValues* terrain = scene ? scene->terrain_values() : nullptr;
    if (terrain) {
        undo.terrain_generation = terrain->generation;
        undo.terrain_before = scene_review::preset_fields_of(*terrain);
    }
    undo.sky_before = review_sky_of(sky);
    apply_scene_preset_to(scene, sky, &preset);
    if (terrain) undo.terrain_after = scene_review::preset_fields_of(*terrain);
    undo.sky_after = review_sky_of(sky);
    return undo;
}

void undo_scene_preset(const PresetUndo& undo, terrain::ViewerTerrainScene* scene, SkySettings& sky) {
    terrain::TerrainValues* terrain = scene ? scene->terrain_values() : nullptr;
    if (terrain && undo.terrain_generation == terrain->generation)
        scene_review::undo_preset_fields(undo.terrain_before, undo.terrain_after, *terrain);
    scene_review::ReviewSkyValues current = review_sky_of(sky);
    scene_review::undo_review_sky(undo.sky_before, undo.sky_after, current);
    store_review_sky(current, sky);
}

Result<void, std::string> apply_pbr_preset_to(terrain::ViewerTerrainScene* scene, const foundation::json::Value* preset) {
    if (!preset) return {};
    const commands::cmd::SetTerrainPbr update = scene_review::pbr_update_from_preset(*preset);
    if (!scene) return {};
    if (auto applied = scene->set_terrain_pbr(update); !applied)
        return unexpected("scene-review terrain PBR preset rejected: " + applied.error().full_text());
    return {};
}

}  // namespace qv::viewer
