// The procedural snow, rock and wetness layers of the terrain material, the
// material texture paths and the variation noise. Any value is kept as
// given: nothing here is range-checked, and paths are not opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct MaterialLayerSettingsNative {
    std::optional<std::string> normal_path;
    std::optional<std::string> roughness_path;
    std::optional<std::string> mask_path;
    std::optional<std::string> albedo_path;
    float snow_altitude_min = 2000.0f;
    float snow_altitude_blend = 500.0f;
    float snow_slope_max = 45.0f;
    float snow_slope_blend = 15.0f;
    float snow_aspect_influence = 0.3f;
    foundation::math::Vec3 snow_color{0.95f, 0.95f, 0.98f};
    float snow_roughness = 0.4f;
    float snow_subsurface_strength = 0.0f;
    foundation::math::Vec3 snow_subsurface_tint{1.0f, 1.0f, 1.0f};
    float rock_slope_min = 45.0f;
    float rock_slope_blend = 10.0f;
    foundation::math::Vec3 rock_color{0.35f, 0.32f, 0.28f};
    float rock_roughness = 0.8f;
    float rock_subsurface_strength = 0.0f;
    foundation::math::Vec3 rock_subsurface_tint{1.0f, 1.0f, 1.0f};
    float wetness_strength = 0.3f;
    float wetness_slope_influence = 0.5f;
    float wetness_subsurface_strength = 0.0f;
    foundation::math::Vec3 wetness_subsurface_tint{1.0f, 1.0f, 1.0f};
    // The variation noise (a sub-group of its own in the settings object).
    float macro_scale = 3.5f;
    float detail_scale = 18.0f;
    std::uint32_t octaves = 4;
    float snow_macro_amplitude = 0.0f;
    float snow_detail_amplitude = 0.0f;
    float rock_macro_amplitude = 0.0f;
    float rock_detail_amplitude = 0.0f;
    float wetness_macro_amplitude = 0.0f;
    float wetness_detail_amplitude = 0.0f;
    bool snow_enabled = false;
    bool rock_enabled = false;
    bool wetness_enabled = false;

    bool operator==(const MaterialLayerSettingsNative&) const = default;
};

}  // namespace qv::terrain::params
