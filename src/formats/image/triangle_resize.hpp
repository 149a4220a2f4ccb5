// Resampling with a separable triangle (tent) filter of radius one source
// sample, widened when shrinking (filter_taps.hpp). Results are rounded to
// the nearest representable value and clamped to the sample range.
#pragma once

#include <cstdint>

#include "formats/image/grey16_image.hpp"
#include "formats/image/rgba_image.hpp"

namespace qv::formats::image {

// The image resized to exactly width x height (either may be 0, giving an
// empty image). A source with no samples gives all zeros; a source already
// of that size is returned unchanged.
Grey16Image resize_triangle(const Grey16Image& source, std::uint32_t width, std::uint32_t height);
// The same per channel, alpha included, without premultiplication.
RgbaImage resize_triangle(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace qv::formats::image
