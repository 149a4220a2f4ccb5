// The camera, sun, display, water and sky values of a scene-review preset.
// A preset overlays the current scene: a quantity none of its keys supplies
// keeps its value. Top-level keys win over those of the "camera" and "sun"
// objects, which are consulted only for what the top level left out; all
// angles are degrees, with or without "_deg" in the key. The sky is the one
// exception to overlaying: a "sky" object sets all five sky settings, each
// from its key or from its default.
#pragma once

#include <array>
#include <optional>

#include "foundation/json/json_value.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::scene_review {

// The viewer's five sky settings as a preset's "sky" object gives them;
// stored unclamped.
struct ReviewSkyValues {
    bool enabled = false;
    float turbidity = 2.0f;
    float ground_albedo = 0.3f;
    float sun_intensity = 1.0f;
    float exposure = 1.0f;
};

// The terrain camera of a preset, as given (the pre-check of a review
// validates these before anything is stored).
struct ReviewCameraValues {
    std::optional<float> phi_deg;
    std::optional<float> theta_deg;
    std::optional<float> radius;
    std::optional<float> fov_deg;
};

struct ScenePresetValues {
    ReviewCameraValues camera;
    std::optional<float> sun_azimuth_deg;
    std::optional<float> sun_elevation_deg;
    std::optional<float> sun_intensity;
    std::optional<float> ambient;
    std::optional<float> z_scale;
    std::optional<float> shadow_intensity;
    std::optional<std::array<float, 3>> background;
    std::optional<float> water_level;
    std::optional<std::array<float, 3>> water_color;
    // Present exactly when "sky" holds an object.
    std::optional<ReviewSkyValues> sky;
};

// The camera keys alone: "cam_phi", "phi_deg", "phi" (then "phi_deg", "phi"
// in "camera"); theta likewise; "cam_radius", "radius" ("radius",
// "distance"); "cam_fov", "fov_deg", "fov" ("fov_deg", "fov").
ReviewCameraValues resolve_review_camera(const foundation::json::Value& preset);

// Every value of the preset, unclamped. Reading never fails: unknown keys,
// values of another kind and colours that are not three numbers are passed
// over.
ScenePresetValues resolve_scene_preset(const foundation::json::Value& preset);

// Stores the resolved terrain quantities into a loaded terrain, each within
// its limits: theta 5 to 85, radius 100 to 50000, fov 10 to 120, sun
// elevation -90 to 90, sun intensity at least 0, ambient and shadow 0 to 1,
// vertical scale at least 0.01; phi, sun azimuth, water level and the
// colours have none. A value still not finite within its limits (a number
// beyond the float range for an angle, the sun intensity, the vertical
// scale, the water level or a colour) is not stored: the terrain could not
// be drawn with it. The sky is not the terrain's and is not stored here.
void store_scene_preset(const ScenePresetValues& values, terrain::TerrainValues& terrain);

// The terrain quantities a preset may store, as a terrain holds them: kept
// before a preset applies so that the review can put them back.
struct PresetTerrainFields {
    float cam_phi_deg = 0.0f;
    float cam_theta_deg = 0.0f;
    float cam_radius = 0.0f;
    float cam_fov_deg = 0.0f;
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 0.0f;
    float sun_intensity = 0.0f;
    float ambient = 0.0f;
    float z_scale = 0.0f;
    float shadow_intensity = 0.0f;
    std::array<float, 3> background{};
    float water_level = 0.0f;
    std::array<float, 3> water_color{};
};
PresetTerrainFields preset_fields_of(const terrain::TerrainValues& terrain);
// Takes a preset back: each quantity that still holds what the preset left
// (`after`) returns to what it held before (`before`); one changed since,
// by a command or by input, keeps its new value.
void undo_preset_fields(const PresetTerrainFields& before, const PresetTerrainFields& after,
                        terrain::TerrainValues& terrain);
// The same for the five sky settings.
void undo_review_sky(const ReviewSkyValues& before, const ReviewSkyValues& after, ReviewSkyValues& sky);

}  // namespace qv::viewer::scene_review
