/*
 * Builds two fog presets by overwriting fields of a default settings object, so a field not
 * assigned here follows the struct's default.
 */
#include "render/lighting_settings/volumetric.hpp"

namespace qv::render::lighting_settings {

PyVolumetricSettings PyVolumetricSettings::uniform_fog(float density) {
    PyVolumetricSettings fog;
    fog.density = density;
    fog.height_falloff = 0.0f;
    fog.phase_g = 0.0f;
    fog.max_steps = 32;
    fog.use_shadows = false;
    fog.phase_function = "isotropic";
    return fog;
}

// Shadowing and the "hg" phase function come from the defaults.
PyVolumetricSettings PyVolumetricSettings::with_god_rays(float density, float phase_g) {
    PyVolumetricSettings rays;
    rays.density = density;
    rays.phase_g = phase_g;
    return rays;
}

}  // namespace qv::render::lighting_settings
