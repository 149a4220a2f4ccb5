// How a raster's sample type and band count map onto a TIFF image: the
// sample description of each dtype, and the colour models the strip writer
// uses (grey for one band; RGB for three or four bands of the unsigned and
// float types). Every other combination has no colour model and is written
// as one BlackIsZero strip with extra samples.
#pragma once

#include <cstdint>
#include <optional>

#include "geo/gis/raster_array.hpp"

namespace qv::geo::raster_write {

inline constexpr std::uint16_t kBlackIsZero = 1;
inline constexpr std::uint16_t kRgb = 2;

// 8, 16, 16, 32, 32, 32, 64.
std::uint16_t bits_per_sample(gis::DType dtype) noexcept;
// 1 unsigned integer, 2 signed integer, 3 IEEE floating point.
std::uint16_t sample_format(gis::DType dtype) noexcept;

struct ImageForm {
    std::uint16_t photometric = kBlackIsZero;
    std::uint16_t samples_per_pixel = 1;
    // Samples the colour model takes; the rest are declared extra samples.
    std::uint16_t colour_samples = 1;
};

// Nothing for the combinations without a colour model.
std::optional<ImageForm> image_form(gis::DType dtype, std::size_t bands) noexcept;

}  // namespace qv::geo::raster_write
