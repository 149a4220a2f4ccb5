// Resampling with a separable Lanczos filter of radius 3.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "formats/image/rgba_image.hpp"
#include "formats/image/rgba_rows.hpp"

namespace qv::formats::image {

// The image resized to exactly width x height (each at least 1). Every
// channel, alpha included, is filtered alike, without premultiplication.
// When shrinking, the filter is widened by the scale factor so that every
// source pixel contributes; at the borders the window is cut to the image
// and its weights renormalised. An unchanged axis is copied, not filtered.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

// The same from rows as a decoder hands them out: the result equals
// resize_lanczos3 of the whole image, while only a window of rows is held.
// The source's first failure is returned as it is.
Result<RgbaImage> resize_lanczos3_rows(RgbaRowReader& source, std::uint32_t width, std::uint32_t height);

}  // namespace qv::formats::image
