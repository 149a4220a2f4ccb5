/*
 * Picks sample descriptions and colour models from dtype and band count alone, without state or
 * failure.
 */
#include "geo/raster_write/image_form.hpp"

namespace qv::geo::raster_write {

std::uint16_t bits_per_sample(gis::DType dtype) noexcept {
    return static_cast<std::uint16_t>(gis::dtype_size(dtype) * 8);
}

std::uint16_t sample_format(gis::DType dtype) noexcept {
    switch (dtype) {
        case gis::DType::Int16:
        case gis::DType::Int32: return 2;
        case gis::DType::Float32:
        case gis::DType::Float64: return 3;
        // Takes the unsigned integers, and would take any dtype added without a case of its own.
        default: return 1;
    }
}

std::optional<ImageForm> image_form(gis::DType dtype, std::size_t bands) noexcept {
    if (bands == 1) return ImageForm{kBlackIsZero, 1, 1};
    const bool signed_integer = dtype == gis::DType::Int16 || dtype == gis::DType::Int32;
    // One band is settled above for every dtype, so a single Int16 band is grey while three of
    // them have no form.
    if (signed_integer || (bands != 3 && bands != 4)) return std::nullopt;
    return ImageForm{kRgb, static_cast<std::uint16_t>(bands), 3};
}

}  // namespace qv::geo::raster_write
