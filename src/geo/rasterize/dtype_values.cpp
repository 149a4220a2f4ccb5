#include "geo/rasterize/dtype_values.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::gis::rasterize {

namespace {

bool integral_within(double value, double low, double high) noexcept {
    return std::isfinite(value) && std::trunc(value) == value && value >= low && value <= high;
}

std::string does_not_fit(double value, DType dtype) {
    return "value " + util::plain_number(value) + " does not fit " + std::string(dtype_name(dtype));
}

}  // namespace

bool dtype_accepts(DType dtype, double value) noexcept {
    switch (dtype) {
        case DType::UInt8: return integral_within(value, 0.0, 255.0);
        case DType::Int16: return integral_within(value, -32768.0, 32767.0);
        case DType::UInt16: return integral_within(value, 0.0, 65535.0);
        case DType::Int32: return integral_within(value, -2147483648.0, 2147483647.0);
        case DType::UInt32: return integral_within(value, 0.0, 4294967295.0);
        case DType::Float32: return std::isnan(value) || std::fabs(value) <= 3.4028234663852886e38;
        case DType::Float64: return std::isnan(value) || std::isfinite(value);
    }
    return false;
}

GisResult<void> validate_value_for_dtype(DType dtype, std::string_view name, double value) {
    if (dtype_accepts(dtype, value)) return {};
    return fail(
        GisError::invalid_argument("invalid_argument: " + std::string(name) + " " + does_not_fit(value, dtype)));
}

GisResult<void> validate_nodata_for_dtype(DType dtype, double value) {
    if (dtype_accepts(dtype, value)) return {};
    return fail(GisError::invalid_nodata("invalid_nodata: nodata " + does_not_fit(value, dtype)));
}

}  // namespace qv::gis::rasterize
