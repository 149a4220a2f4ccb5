// JPEG decoding through libjpeg into 8-bit RGBA (alpha 255).
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "image/rgba_image.hpp"

namespace qv::image {

// Errors are Io errors: the operating system's for a file that cannot be
// opened, libjpeg's text for a broken stream, or the size refusal for an
// image wider or taller than max_dimension, decided from the header alone.
RenderResult<RgbaImage> read_jpeg_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

}  // namespace qv::image
