/*
 * Tests whether a double belongs to the values a raster sample type takes, and words the refusal
 * when it does not. Both validators rest on the same predicate, so fill, burn and nodata values
 * meet the same limits; they differ in the kind of error and its prefix.
 */
#include "geo/rasterize/dtype_values.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::geo::rasterize {

namespace {

bool integral_within(double value, double low, double high) noexcept {
    // For UInt8, 1.5 truncates to 1 and is refused as not integral, while 300 is integral but
    // above 255.
    return std::isfinite(value) && std::trunc(value) == value && value >= low && value <= high;
}

std::string does_not_fit(double value, gis::DType dtype) {
    return "value " + foundation::util::plain_number(value) + " does not fit " + std::string(gis::dtype_name(dtype));
}

}  // namespace

bool dtype_accepts(gis::DType dtype, double value) noexcept {
    switch (dtype) {
        case gis::DType::UInt8: return integral_within(value, 0.0, 255.0);
        case gis::DType::Int16: return integral_within(value, -32768.0, 32767.0);
        case gis::DType::UInt16: return integral_within(value, 0.0, 65535.0);
        case gis::DType::Int32: return integral_within(value, -2147483648.0, 2147483647.0);
        case gis::DType::UInt32: return integral_within(value, 0.0, 4294967295.0);
        // NaN needs its own test because it fails every ordered comparison; an infinity fails the
        // bound by itself.
        case gis::DType::Float32: return std::isnan(value) || std::fabs(value) <= 3.4028234663852886e38;
        case gis::DType::Float64: return std::isnan(value) || std::isfinite(value);
    }
    // Reached only by an enum value outside the cases above, which is refused.
    return false;
}

gis::GisResult<void> validate_value_for_dtype(gis::DType dtype, std::string_view name, double value) {
    if (dtype_accepts(dtype, value)) return {};
    return gis::fail(
        gis::GisError::invalid_argument("invalid_argument: " + std::string(name) + " " + does_not_fit(value, dtype)));
}

gis::GisResult<void> validate_nodata_for_dtype(gis::DType dtype, double value) {
    if (dtype_accepts(dtype, value)) return {};
    return gis::fail(gis::GisError::invalid_nodata("invalid_nodata: nodata " + does_not_fit(value, dtype)));
}

}  // namespace qv::geo::rasterize
