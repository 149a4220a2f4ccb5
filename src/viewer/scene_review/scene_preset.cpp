/*
 * Reads a preset JSON object into values that may be absent, writes those present onto the terrain
 * settings and can take the writes back. Resolving accepts several key names per value; storing
 * skips what is absent and limits some of the rest. Undoing needs two copies made by
 * preset_fields_of, one from before the change and one from after it, and restores only the fields
 * that still hold the after value. Sky values are resolved and undone here, but not stored.
 */
#include "viewer/scene_review/scene_preset.hpp"

#include <cmath>

#include "viewer/scene_review/preset_json.hpp"

namespace qv::viewer::scene_review {

namespace {

// The top level first, then the nested object for what it left out.
std::optional<float> nested_number(const foundation::json::Value& preset, Keys top, const foundation::json::Value* nested, Keys inner) {
    // With "phi" 30 at the top level and "phi_deg" 45 inside "camera", the result is 30.
    if (auto value = first_number(&preset, top)) return value;
    return first_number(nested, inner);
}

// The larger of the value and the lower bound, then the smaller of that and
// the upper bound.
float clamp_to(float value, float lo, float hi) { return std::fmin(std::fmax(value, lo), hi); }

bool finite(float v) { return std::isfinite(v); }
// One component that is not finite makes the whole colour count as not finite, so store never
// writes part of one.
bool finite(const std::array<float, 3>& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }

// The limit used when store is given none. A default argument takes no part in template deduction,
// so store also names the matching pointer type as the default of Limit.
template <class T>
T as_given(T value) {
    return value;
}

// A value within its limits, unless it is still not finite there.
template <class T, class Limit = T (*)(T)>
void store(T& field, const std::optional<T>& value, Limit limit = as_given<T>) {
    if (!value) return;
    const T limited = limit(*value);
    // The test follows the limit because the limit may mend the value. std::fmax and std::fmin
    // return the other operand for a NaN, so between(5, 85) turns NaN into 5 and infinity into 85,
    // and both are stored. at_least(0) leaves infinity as it is, and the field then keeps its old
    // value.
    if (finite(limited)) field = limited;
}

auto between(float lo, float hi) {
    // The bounds are captured by value because the lambda outlives this call.
    return [lo, hi](float v) { return clamp_to(v, lo, hi); };
}

auto at_least(float lo) {
    return [lo](float v) { return std::fmax(v, lo); };
}

}  // namespace

ReviewCameraValues resolve_review_camera(const foundation::json::Value& preset) {
    const foundation::json::Value* camera = object_member(&preset, "camera");
    ReviewCameraValues out;
    out.phi_deg = nested_number(preset, {"cam_phi", "phi_deg", "phi"}, camera, {"phi_deg", "phi"});
    out.theta_deg = nested_number(preset, {"cam_theta", "theta_deg", "theta"}, camera, {"theta_deg", "theta"});
    // "distance" counts only inside the camera object; at the top level it is not read.
    out.radius = nested_number(preset, {"cam_radius", "radius"}, camera, {"radius", "distance"});
    out.fov_deg = nested_number(preset, {"cam_fov", "fov_deg", "fov"}, camera, {"fov_deg", "fov"});
    return out;
}

ScenePresetValues resolve_scene_preset(const foundation::json::Value& preset) {
    ScenePresetValues out;
    out.camera = resolve_review_camera(preset);
    const foundation::json::Value* sun = object_member(&preset, "sun");
    out.sun_azimuth_deg = nested_number(preset, {"sun_azimuth", "sun_azimuth_deg"}, sun, {"azimuth_deg", "azimuth"});
    out.sun_elevation_deg =
        nested_number(preset, {"sun_elevation", "sun_elevation_deg"}, sun, {"elevation_deg", "elevation"});
    // Distinct from the "sun_intensity" inside the sky object, which goes into the sky values
    // below.
    out.sun_intensity = nested_number(preset, {"sun_intensity"}, sun, {"intensity"});
    out.ambient = first_number(&preset, {"ambient"});
    out.z_scale = first_number(&preset, {"z_scale", "zscale"});
    out.shadow_intensity = first_number(&preset, {"shadow", "shadow_intensity"});
    out.background = first_array3(&preset, {"background", "background_color"});
    out.water_level = first_number(&preset, {"water_level"});
    out.water_color = first_array3(&preset, {"water_color"});
    if (const foundation::json::Value* sky = object_member(&preset, "sky")) {
        // A sky object that is present but empty still assigns out.sky, with every member at its
        // default. Without the object out.sky is not touched. No limits are applied to these
        // values here.
        ReviewSkyValues values;
        if (auto v = first_flag(sky, {"enabled"})) values.enabled = *v;
        if (auto v = first_number(sky, {"turbidity"})) values.turbidity = *v;
        if (auto v = first_number(sky, {"ground_albedo"})) values.ground_albedo = *v;
        if (auto v = first_number(sky, {"sun_intensity"})) values.sun_intensity = *v;
        if (auto v = first_number(sky, {"sky_exposure", "exposure"})) values.exposure = *v;
        out.sky = values;
    }
    return out;
}

void store_scene_preset(const ScenePresetValues& v, terrain::TerrainValues& t) {
    // Angles without a limit are not wrapped: 370 stays 370. Among the limited values, a theta of
    // 2 becomes 5 and a radius of 80000 becomes 50000.
    store(t.cam_phi_deg, v.camera.phi_deg);
    store(t.cam_theta_deg, v.camera.theta_deg, between(5.0f, 85.0f));
    store(t.cam_radius, v.camera.radius, between(100.0f, 50000.0f));
    store(t.cam_fov_deg, v.camera.fov_deg, between(10.0f, 120.0f));
    store(t.sun_azimuth_deg, v.sun_azimuth_deg);
    store(t.sun_elevation_deg, v.sun_elevation_deg, between(-90.0f, 90.0f));
    store(t.sun_intensity, v.sun_intensity, at_least(0.0f));
    store(t.ambient, v.ambient, between(0.0f, 1.0f));
    // The lower bound keeps the scale above zero: 0 and negative values become 0.01.
    store(t.z_scale, v.z_scale, at_least(0.01f));
    store(t.shadow_intensity, v.shadow_intensity, between(0.0f, 1.0f));
    store(t.background, v.background);
    store(t.water_level, v.water_level);
    store(t.water_color, v.water_color);
}

PresetTerrainFields preset_fields_of(const terrain::TerrainValues& t) {
    // The values are matched by position, so this order must follow the declaration of
    // PresetTerrainFields. Most neighbours are plain floats, and a swapped pair would compile
    // unnoticed.
    return {t.cam_phi_deg,    t.cam_theta_deg, t.cam_radius,       t.cam_fov_deg, t.sun_azimuth_deg,
            t.sun_elevation_deg, t.sun_intensity, t.ambient,       t.z_scale,     t.shadow_intensity,
            t.background,     t.water_level,   t.water_color};
}

namespace {

template <class T>
void undo_field(T& current, const T& before, const T& after) {
    // If a change took a field from 10 to 20, a current 20 goes back to 10, while a later 35
    // stays. Exact comparison works because the after value is a plain copy, not a recomputed one.
    // A field the change left alone has equal before and after values, so nothing happens to it.
    if (current == after) current = before;
}

}  // namespace

// Here b holds the values from before the change and a those from after it. Each field is decided
// by itself, so a later edit to one does not stop the others from being restored. A field added to
// store_scene_preset needs a line here and a place in preset_fields_of, or its change would
// outlive the undo.
void undo_preset_fields(const PresetTerrainFields& b, const PresetTerrainFields& a, terrain::TerrainValues& t) {
    undo_field(t.cam_phi_deg, b.cam_phi_deg, a.cam_phi_deg);
    undo_field(t.cam_theta_deg, b.cam_theta_deg, a.cam_theta_deg);
    undo_field(t.cam_radius, b.cam_radius, a.cam_radius);
    undo_field(t.cam_fov_deg, b.cam_fov_deg, a.cam_fov_deg);
    undo_field(t.sun_azimuth_deg, b.sun_azimuth_deg, a.sun_azimuth_deg);
    undo_field(t.sun_elevation_deg, b.sun_elevation_deg, a.sun_elevation_deg);
    undo_field(t.sun_intensity, b.sun_intensity, a.sun_intensity);
    undo_field(t.ambient, b.ambient, a.ambient);
    undo_field(t.z_scale, b.z_scale, a.z_scale);
    undo_field(t.shadow_intensity, b.shadow_intensity, a.shadow_intensity);
    undo_field(t.background, b.background, a.background);
    undo_field(t.water_level, b.water_level, a.water_level);
    undo_field(t.water_color, b.water_color, a.water_color);
}

void undo_review_sky(const ReviewSkyValues& b, const ReviewSkyValues& a, ReviewSkyValues& sky) {
    // If the change switched the sky on and it has been switched off since, the current value
    // differs from the after value and stays off.
    undo_field(sky.enabled, b.enabled, a.enabled);
    undo_field(sky.turbidity, b.turbidity, a.turbidity);
    undo_field(sky.ground_albedo, b.ground_albedo, a.ground_albedo);
    undo_field(sky.sun_intensity, b.sun_intensity, a.sun_intensity);
    undo_field(sky.exposure, b.exposure, a.exposure);
}

}  // namespace qv::viewer::scene_review
