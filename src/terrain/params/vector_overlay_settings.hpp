// How draped vector overlays are depth-tested, haloed and outlined. Values
// are kept as given.
#pragma once

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct VectorOverlaySettingsNative {
    foundation::math::Vec4 halo_color{0.0f, 0.0f, 0.0f, 0.5f};
    foundation::math::Vec4 contour_color{0.0f, 0.0f, 0.0f, 0.8f};
    float depth_bias = 0.001f;
    float depth_bias_slope = 1.0f;
    float halo_width = 2.0f;
    float halo_blur = 1.0f;
    float contour_width = 1.0f;
    bool depth_test = false;
    bool halo_enabled = false;
    bool contour_enabled = false;

    bool operator==(const VectorOverlaySettingsNative&) const = default;
};

}  // namespace qv::terrain::params
