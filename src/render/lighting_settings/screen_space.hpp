// Parameters of the screen-space effects: ambient occlusion (SSAO or GTAO),
// reflections and global illumination. The records hold what a script set,
// unchecked; the passes that consume them check their own ranges.
#pragma once

#include <cstdint>
#include <string>

namespace qv::render::lighting_settings {

struct PySSAOSettings {
    float radius = 0.5f;
    float intensity = 1.0f;
    float bias = 0.025f;
    std::uint32_t sample_count = 16;
    float spiral_turns = 7.0f;
    std::string technique = "SSAO";
    std::uint32_t blur_radius = 2;
    float temporal_alpha = 0.0f;

    // The defaults with the given kernel radius and strength, for each of
    // the two techniques.
    static PySSAOSettings ssao(float radius, float intensity);
    static PySSAOSettings gtao(float radius, float intensity);
};

struct PySSRSettings {
    std::uint32_t max_steps = 48;
    float max_distance = 50.0f;
    float thickness = 0.5f;
    float stride = 1.0f;
    float intensity = 1.0f;
    float roughness_fade = 0.8f;
    float edge_fade = 0.1f;
    float temporal_alpha = 0.0f;
};

struct PySSGISettings {
    std::uint32_t ray_steps = 24;
    float ray_radius = 5.0f;
    float ray_thickness = 0.5f;
    float intensity = 1.0f;
    float temporal_alpha = 0.0f;
    bool use_half_res = true;
    float ibl_fallback = 0.3f;
};

}  // namespace qv::render::lighting_settings
