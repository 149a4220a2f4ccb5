// Volumetric fog and light shafts (Python class VolumetricSettings): density
// and its height fall-off, the phase function, the ray march and the colours.
// Stored unchecked; the volumetric pass checks what it consumes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv::render::lighting_settings {

struct PyVolumetricSettings {
    float density = 0.015f;
    float height_falloff = 0.1f;
    float phase_g = 0.7f;
    std::uint32_t max_steps = 48;
    float start_distance = 0.1f;
    float max_distance = 100.0f;
    float absorption = 0.5f;
    float sun_intensity = 1.0f;
    std::array<float, 3> scattering_color{1.0f, 1.0f, 1.0f};
    float temporal_alpha = 0.0f;
    std::array<float, 3> ambient_color{0.3f, 0.4f, 0.5f};
    bool use_shadows = true;
    float jitter_strength = 0.5f;
    std::string phase_function = "hg";  // "hg" or "isotropic" as written here

    // Even fog: isotropic scattering, no height fall-off, no shadowing and a
    // shorter march.
    static PyVolumetricSettings uniform_fog(float density);
    // Shadowed light shafts: the defaults with the given density and
    // forward-scattering g.
    static PyVolumetricSettings with_god_rays(float density, float phase_g);
};

}  // namespace qv::render::lighting_settings
