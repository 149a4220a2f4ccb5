// One analytic light as a script describes it (Python class Light). The kind
// is kept as written: the renderers' light-list reader decides what it means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::lighting_settings {

struct PyLight {
    std::string light_type = "Directional";
    std::vector<float> color{1.0f, 1.0f, 1.0f};        // linear RGB
    std::vector<float> position{0.0f, 0.0f, 0.0f};     // world XYZ
    std::vector<float> direction{0.0f, -1.0f, 0.0f};   // where the light shines
    float intensity = 3.0f;
    float azimuth = 135.0f;    // degrees
    float elevation = 35.0f;   // degrees above the horizon
    float range = 2000.0f;     // world units
    float spot_inner = 20.0f;  // degrees
    float spot_outer = 35.0f;  // degrees
    std::uint32_t env_texture_index = 0;
    float area_width = 1.0f;
    float area_height = 1.0f;

    // Colour, position and direction must hold three values each; the first
    // that does not is reported. Python property writes skip this check, so
    // a record read back from Python may hold vectors of other lengths.
    Result<void> check() const;
};

}  // namespace qv::render::lighting_settings
