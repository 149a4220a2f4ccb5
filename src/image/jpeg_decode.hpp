// JPEG decoding through libjpeg into 8-bit RGBA (alpha 255).
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "image/rgba_image.hpp"

namespace qv::image {

// Errors: Io for a file that cannot be opened or is not a regular file,
// InvalidData with libjpeg's text for a broken stream, Unsupported for an
// image wider or taller than max_dimension (decided from the header alone,
// before any pixel memory is reserved).
Result<RgbaImage> read_jpeg_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

}  // namespace qv::image
