// Global illumination and atmosphere choices (Python classes GiSettings and
// Atmosphere). The names are kept as written; which ones a renderer honours
// is the renderer's affair.
#pragma once

#include <string>

namespace qv::render::lighting_settings {

struct PyGiSettings {
    std::string technique = "IBL";
    float ibl_intensity = 1.0f;
    float ibl_rotation = 0.0f;  // degrees
};

struct PyAtmosphere {
    std::string sky_model = "Off";
    float fog_density = 0.0f;
    float exposure = 1.0f;
};

}  // namespace qv::render::lighting_settings
