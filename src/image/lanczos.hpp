// Resampling with a separable Lanczos filter of radius 3.
#pragma once

#include <cstdint>

#include "image/rgba_image.hpp"

namespace qv::image {

// The image resized to exactly width x height (each at least 1). Every
// channel, alpha included, is filtered alike, without premultiplication.
// When shrinking, the filter is widened by the scale factor so that every
// source pixel contributes; at the borders the window is cut to the image
// and its weights renormalised. An unchanged axis is copied, not filtered.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace qv::image
