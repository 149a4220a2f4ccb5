// A scene-review preset applied to the viewer's terrain scene and sky: the
// camera, sun, display and water values stored into the loaded terrain, the
// "sky" object into the viewer's five sky settings, and the terrain-shading
// part as one update of the scene. Only values are stored: the passes read
// them when they next render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "viewer/core/sky_params.hpp"
#include "viewer/scene_review/scene_preset.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer {

// The five settings a preset's "sky" object sets, as given.
void store_review_sky(const scene_review::ReviewSkyValues& values, SkySettings& sky);

// Without a preset nothing changes. Without a scene, or a scene without a
// loaded terrain, the terrain values are dropped; the sky is written
// whenever "sky" holds an object.
void apply_scene_preset_to(terrain::ViewerTerrainScene* scene, SkySettings& sky, const foundation::json::Value* preset);

// What the last preset of a review changed in the scene and the sky, before
// and after it applied: taken back before the next preset applies and when
// the review no longer has one, so that going back to a state without that
// preset is exact, while what was changed since by hand stays. The terrain
// part belongs to the DEM it was taken from (its load generation).
struct PresetUndo {
    std::optional<std::uint64_t> terrain_generation;
    scene_review::PresetTerrainFields terrain_before, terrain_after;
    scene_review::ReviewSkyValues sky_before, sky_after;
};
// Applies the preset (as apply_scene_preset_to does) and returns how to
// take it back.
PresetUndo apply_scene_preset_with_undo(terrain::ViewerTerrainScene* scene, SkySettings& sky,
                                        const foundation::json::Value& preset);
void undo_scene_preset(const PresetUndo& undo, terrain::ViewerTerrainScene* scene, SkySettings& sky);

// One terrain-shading update from the preset, also for a scene without a
// loaded terrain (and for an empty preset). Success without a preset or a
// scene. A refused update changes nothing and fails with
// "scene-review terrain PBR preset rejected: " and the update's error.
Result<void, std::string> apply_pbr_preset_to(terrain::ViewerTerrainScene* scene, const foundation::json::Value* preset);

}  // namespace qv::viewer
