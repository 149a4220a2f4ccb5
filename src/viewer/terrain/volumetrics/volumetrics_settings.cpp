/*
 * Bounds the six numeric fog settings in a by-value record and returns it, so the caller's own
 * record keeps the numbers it was given.
 */
#include "viewer/terrain/volumetrics/volumetrics_settings.hpp"

#include <algorithm>

namespace qv::viewer::terrain::volumetrics {

commands::ViewerVolumetricsConfig stored_volumetrics(commands::ViewerVolumetricsConfig given) {
    given.density = std::clamp(given.density, 0.0f, 0.5f);
    given.scattering = std::clamp(given.scattering, 0.0f, 1.0f);
    given.absorption = std::clamp(given.absorption, 0.0f, 1.0f);
    given.height_falloff = std::clamp(given.height_falloff, 0.0f, 4.0f);
    given.shaft_intensity = std::clamp(given.shaft_intensity, 0.0f, 10.0f);
    // 0 steps become 8 and 500 become 128.
    given.steps = std::clamp<std::uint32_t>(given.steps, 8, 128);
    return given;
}

}  // namespace qv::viewer::terrain::volumetrics
