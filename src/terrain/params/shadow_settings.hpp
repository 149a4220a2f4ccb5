// The terrain's shadow map settings and their checks: the soft-shadow radii
// and light size, and the map's resolution and cascade count.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"

namespace qv::terrain::params {

struct ShadowSettingsNative {
    std::string technique = "PCSS";  // any text, interpreted by the shadow set-up
    std::uint32_t resolution = 2048;
    std::uint32_t cascades = 4;
    float max_distance = 3000.0f;
    float softness = 0.01f;
    float pcss_light_radius = 0.0f;
    float pcss_blocker_radius = 6.0f;
    float pcss_filter_radius = 4.0f;
    float light_size = 1.0f;
    float intensity = 1.0f;
    float slope_scale_bias = 0.001f;
    float depth_bias = 0.0005f;
    float normal_bias = 0.0002f;
    bool enabled = false;

    bool operator==(const ShadowSettingsNative&) const = default;
};

// In this order, for pcss_light_radius, pcss_blocker_radius and
// pcss_filter_radius: "{name} must be finite", "{name} must be >= 0"; then
// "light_size must be finite", "light_size must be > 0".
Result<void> check_soft_shadow_sizes(float pcss_light_radius, float pcss_blocker_radius, float pcss_filter_radius,
                                     float light_size);

struct ShadowDimensions {
    std::uint32_t resolution = 0;
    std::uint32_t cascades = 0;
};

// "resolution must fit in u32", "cascades must fit in u32", then the shadow
// system's own dimension check, whose text ("Render error: shadow resolution
// must be a positive power of two, got 3000", ...) becomes the refusal's
// message.
Result<ShadowDimensions> validate_shadow_dimensions(std::int64_t resolution, std::int64_t cascades);

}  // namespace qv::terrain::params
