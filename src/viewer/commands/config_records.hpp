// The viewer-side configuration records carried by the terrain-shading,
// scatter and vector-overlay commands. A record built from a remote request
// is always complete: what the request leaves out takes the default written
// here, which is therefore the wire default even where the terrain scene
// itself starts from another value (a partial record resets its group).
// The decimal defaults are the nearest 32-bit floats of those decimals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "viewer/commands/field_layout.hpp"

namespace qv::viewer {

// The physically based sky of the terrain scene.
struct ViewerSkyConfig {
    bool enabled = false;
    float turbidity = 2.0f;
    float ground_albedo = 0.3f;
    float sun_intensity = 1.0f;
    bool aerial_perspective = true;
    float sky_exposure = 1.0f;
    static constexpr std::string_view kName = "ViewerSkyConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("turbidity", turbidity);
        visit("ground_albedo", ground_albedo);
        visit("sun_intensity", sun_intensity);
        visit("aerial_perspective", aerial_perspective);
        visit("sky_exposure", sky_exposure);
    }
};

// Tone mapping and white balance.
struct ViewerTonemapConfig {
    std::string operator_name = "aces";
    float white_point = 4.0f;
    bool white_balance_enabled = false;
    float temperature = 6500.0f;
    float tint = 0.0f;
    static constexpr std::string_view kName = "ViewerTonemapConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("operator", operator_name);
        visit("white_point", white_point);
        visit("white_balance_enabled", white_balance_enabled);
        visit("temperature", temperature);
        visit("tint", tint);
    }
};

// Depth of field.
struct ViewerDofConfig {
    bool enabled = false;
    float f_stop = 5.6f;
    float focus_distance = 100.0f;
    float focal_length = 50.0f;
    float tilt_pitch = 0.0f;
    float tilt_yaw = 0.0f;
    std::string quality = "medium";
    static constexpr std::string_view kName = "ViewerDofConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("f_stop", f_stop);
        visit("focus_distance", focus_distance);
        visit("focal_length", focal_length);
        visit("tilt_pitch", tilt_pitch);
        visit("tilt_yaw", tilt_yaw);
        visit("quality", quality);
    }
};

// Motion blur of terrain snapshots.
struct ViewerMotionBlurConfig {
    bool enabled = false;
    std::uint32_t samples = 8;
    float shutter_open = 0.0f;
    float shutter_close = 0.5f;
    float cam_phi_delta = 0.0f;
    float cam_theta_delta = 0.0f;
    float cam_radius_delta = 0.0f;
    static constexpr std::string_view kName = "ViewerMotionBlurConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("samples", samples);
        visit("shutter_open", shutter_open);
        visit("shutter_close", shutter_close);
        visit("cam_phi_delta", cam_phi_delta);
        visit("cam_theta_delta", cam_theta_delta);
        visit("cam_radius_delta", cam_radius_delta);
    }
};

// Lens distortion, chromatic aberration and vignette.
struct ViewerLensEffectsConfig {
    bool enabled = false;
    float distortion = 0.0f;
    float chromatic_aberration = 0.0f;
    float vignette_strength = 0.0f;
    float vignette_radius = 0.7f;
    float vignette_softness = 0.3f;
    static constexpr std::string_view kName = "ViewerLensEffectsConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("distortion", distortion);
        visit("chromatic_aberration", chromatic_aberration);
        visit("vignette_strength", vignette_strength);
        visit("vignette_radius", vignette_radius);
        visit("vignette_softness", vignette_softness);
    }
};

// Denoising of the shaded picture.
struct ViewerDenoiseConfig {
    bool enabled = false;
    std::string method = "atrous";
    std::uint32_t iterations = 3;
    float sigma_color = 0.1f;
    static constexpr std::string_view kName = "ViewerDenoiseConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("method", method);
        visit("iterations", iterations);
        visit("sigma_color", sigma_color);
    }
};

// One local box of procedural density inside the volumetrics.
struct ViewerDensityVolumeConfig {
    std::string preset = "valley_fog";
    std::array<float, 3> center{0.0f, 0.0f, 0.0f};
    std::array<float, 3> size{128.0f, 64.0f, 128.0f};
    std::array<std::uint32_t, 3> resolution{64, 32, 64};
    float density_scale = 1.0f;
    float edge_softness = 0.25f;
    float noise_strength = 0.35f;
    float floor_offset = 0.0f;
    float ceiling = 0.4f;
    float plume_spread = 0.35f;
    std::array<float, 3> wind{0.25f, 1.0f, 0.0f};
    std::uint32_t seed = 0;
    static constexpr std::string_view kName = "ViewerDensityVolumeConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("preset", preset);
        visit("center", center);
        visit("size", size);
        visit("resolution", resolution);
        visit("density_scale", density_scale);
        visit("edge_softness", edge_softness);
        visit("noise_strength", noise_strength);
        visit("floor_offset", floor_offset);
        visit("ceiling", ceiling);
        visit("plume_spread", plume_spread);
        visit("wind", wind);
        visit("seed", seed);
    }
};

// Fog and light shafts above the terrain, with local density volumes.
struct ViewerVolumetricsConfig {
    bool enabled = false;
    std::string mode = "uniform";
    float density = 0.01f;
    float height_falloff = 0.1f;
    float scattering = 0.5f;
    float absorption = 0.1f;
    bool light_shafts = false;
    float shaft_intensity = 1.0f;
    std::uint32_t steps = 32;
    bool half_res = false;
    std::vector<ViewerDensityVolumeConfig> density_volumes;
    static constexpr std::string_view kName = "ViewerVolumetricsConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("mode", mode);
        visit("density", density);
        visit("height_falloff", height_falloff);
        visit("scattering", scattering);
        visit("absorption", absorption);
        visit("light_shafts", light_shafts);
        visit("shaft_intensity", shaft_intensity);
        visit("steps", steps);
        visit("half_res", half_res);
        visit("density_volumes", density_volumes);
    }
};

// Ambient occlusion traced over the height field.
struct ViewerHeightAoConfig {
    bool enabled = false;
    std::uint32_t directions = 6;
    std::uint32_t steps = 16;
    float max_distance = 200.0f;
    float strength = 1.0f;
    float resolution_scale = 0.5f;
    static constexpr std::string_view kName = "ViewerHeightAoConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("directions", directions);
        visit("steps", steps);
        visit("max_distance", max_distance);
        visit("strength", strength);
        visit("resolution_scale", resolution_scale);
    }
};

// Sun visibility traced over the height field.
struct ViewerSunVisConfig {
    bool enabled = false;
    std::string mode = "soft";
    std::uint32_t samples = 4;
    std::uint32_t steps = 24;
    float max_distance = 400.0f;
    float softness = 1.0f;
    float bias = 0.01f;
    float resolution_scale = 0.5f;
    static constexpr std::string_view kName = "ViewerSunVisConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("mode", mode);
        visit("samples", samples);
        visit("steps", steps);
        visit("max_distance", max_distance);
        visit("softness", softness);
        visit("bias", bias);
        visit("resolution_scale", resolution_scale);
    }
};

// Snow, rock and wetness layers over the terrain material.
struct ViewerMaterialLayerConfig {
    bool snow_enabled = false;
    float snow_altitude_min = 2500.0f;
    float snow_altitude_blend = 200.0f;
    float snow_slope_max = 45.0f;
    bool rock_enabled = false;
    float rock_slope_min = 45.0f;
    bool wetness_enabled = false;
    float wetness_strength = 0.3f;
    static constexpr std::string_view kName = "ViewerMaterialLayerConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("snow_enabled", snow_enabled);
        visit("snow_altitude_min", snow_altitude_min);
        visit("snow_altitude_blend", snow_altitude_blend);
        visit("snow_slope_max", snow_slope_max);
        visit("rock_enabled", rock_enabled);
        visit("rock_slope_min", rock_slope_min);
        visit("wetness_enabled", wetness_enabled);
        visit("wetness_strength", wetness_strength);
    }
};

// How vector overlays meet the terrain's depth, and their halo.
struct ViewerVectorOverlayConfig {
    bool depth_test = false;
    float depth_bias = 0.001f;
    bool halo_enabled = false;
    float halo_width = 2.0f;
    std::array<float, 4> halo_color{0.0f, 0.0f, 0.0f, 0.5f};
    static constexpr std::string_view kName = "ViewerVectorOverlayConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("depth_test", depth_test);
        visit("depth_bias", depth_bias);
        visit("halo_enabled", halo_enabled);
        visit("halo_width", halo_width);
        visit("halo_color", halo_color);
    }
};

// One vertex of a vector overlay; the producer gives every member.
struct ViewerVectorVertex {
    std::array<double, 3> position{0.0, 0.0, 0.0};
    std::array<float, 4> color{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t feature_id = 0;
    static constexpr std::string_view kName = "ViewerVectorVertex";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("position", position);
        visit("color", color);
        visit("feature_id", feature_id);
    }
};

// How scatter instances sink into the terrain.
struct ViewerTerrainScatterBlendConfig {
    bool enabled = false;
    float bury_depth = 0.75f;
    float fade_distance = 2.5f;
    static constexpr std::string_view kName = "ViewerTerrainScatterBlendConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("bury_depth", bury_depth);
        visit("fade_distance", fade_distance);
    }
};

// Contact shading where scatter instances meet the ground.
struct ViewerTerrainScatterContactConfig {
    bool enabled = false;
    float distance = 3.0f;
    float strength = 0.35f;
    float vertical_weight = 0.65f;
    static constexpr std::string_view kName = "ViewerTerrainScatterContactConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("distance", distance);
        visit("strength", strength);
        visit("vertical_weight", vertical_weight);
    }
};

// One level of detail of a scatter batch.
struct ViewerTerrainScatterLevelConfig {
    mesh::TriangleMesh mesh;
    std::optional<float> max_distance;
    static constexpr std::string_view kName = "ViewerTerrainScatterLevelConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("mesh", mesh);
        visit("max_distance", max_distance);
    }
};

// One scatter batch: instances, levels, colour, wind, blending and clusters.
struct ViewerTerrainScatterBatchConfig {
    std::optional<std::string> name;
    std::array<float, 4> color{0.85f, 0.85f, 0.85f, 1.0f};
    std::optional<float> max_draw_distance;
    ViewerTerrainScatterBlendConfig terrain_blend;
    ViewerTerrainScatterContactConfig terrain_contact;
    std::vector<std::array<float, 16>> transforms;
    std::vector<ViewerTerrainScatterLevelConfig> levels;
    terrain_scatter::ScatterWindSettingsNative wind;
    std::optional<terrain_scatter::HlodConfig> hlod_config;
    static constexpr std::string_view kName = "ViewerTerrainScatterBatchConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("name", name);
        visit("color", color);
        visit("max_draw_distance", max_draw_distance);
        visit("terrain_blend", terrain_blend);
        visit("terrain_contact", terrain_contact);
        visit("transforms", transforms);
        visit("levels", levels);
        visit("wind", wind);
        visit("hlod_config", hlod_config);
    }
};

}  // namespace qv::viewer
