/*
 * Builds ambient-occlusion settings from a radius and a strength; gtao starts from ssao and
 * replaces only the technique name, so a change made in ssao reaches both.
 */
#include "render/lighting_settings/screen_space.hpp"

namespace qv::render::lighting_settings {

PySSAOSettings PySSAOSettings::ssao(float radius, float intensity) {
    PySSAOSettings settings;
    settings.radius = radius;
    settings.intensity = intensity;
    settings.technique = "SSAO";
    return settings;
}

PySSAOSettings PySSAOSettings::gtao(float radius, float intensity) {
    PySSAOSettings settings = ssao(radius, intensity);
    settings.technique = "GTAO";
    return settings;
}

}  // namespace qv::render::lighting_settings
