// The georeferencing of one TIFF image: either an affine model
// transformation or a pixel scale with one tie point, and the EPSG code of
// its coordinate system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "geo/cog/cog_error.hpp"

namespace qv::geo::cog {

struct GeoReference {
    std::optional<std::array<double, 3>> model_pixel_scale;   // (ScaleX, ScaleY, ScaleZ)
    std::optional<std::array<double, 6>> model_tiepoint;      // (I, J, K, X, Y, Z)
    std::optional<std::array<double, 16>> model_transformation;  // 4 x 4, row-major
    std::uint32_t epsg_code = 0;

    // Model (map) coordinates to the fractional (column, row) of this image.
    // The transformation wins over scale and tie point when both are present.
    CogResult<std::pair<double, double>> model_to_pixel(double x, double y) const;
};

}  // namespace qv::geo::cog
