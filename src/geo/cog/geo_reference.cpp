/*
 * Turns a map position into a fractional pixel position by inverting the image's affine matrix or,
 * without one, its scale and tie point; a result that is not finite is an error.
 */
#include "geo/cog/geo_reference.hpp"

#include <cmath>
#include <limits>

namespace qv::geo::cog {

CogResult<std::pair<double, double>> GeoReference::model_to_pixel(double x, double y) const {
    double column = 0.0;
    double row = 0.0;
    if (model_transformation) {
        const auto& m = *model_transformation;
        // Just the x and y terms are inverted, by Cramer's rule; the matrix's z column and z row
        // play no part.
        const double det = m[0] * m[5] - m[1] * m[4];
        if (!std::isfinite(det) || std::fabs(det) <= std::numeric_limits<double>::epsilon()) {
            return fail(CogError::invalid_ifd("GeoTIFF ModelTransformation is not invertible"));
        }
        const double dx = x - m[3];
        const double dy = y - m[7];
        column = (m[5] * dx - m[1] * dy) / det;
        row = (m[0] * dy - m[4] * dx) / det;
    } else if (model_pixel_scale && model_tiepoint) {
        const double sx = (*model_pixel_scale)[0];
        const double sy = (*model_pixel_scale)[1];
        if (sx == 0.0 || sy == 0.0) return fail(CogError::invalid_ifd("GeoTIFF ModelPixelScale is not invertible"));
        const auto& t = *model_tiepoint;
        column = t[0] + (x - t[3]) / sx;
        // Map y grows upwards and rows grow downwards, hence the minus: with row 0 tied to y 100
        // and a scale of 10, y 70 gives row 3.
        row = t[1] - (y - t[4]) / sy;
    } else {
        return fail(CogError::invalid_ifd("GeoTIFF requires ModelTransformation or ModelPixelScale+ModelTiepoint"));
    }
    if (!std::isfinite(column) || !std::isfinite(row)) {
        return fail(CogError::invalid_ifd("GeoTIFF inverse transform produced non-finite pixels"));
    }
    return std::pair{column, row};
}

}  // namespace qv::geo::cog
