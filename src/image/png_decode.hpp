// PNG decoding through libpng into 8-bit RGBA, from memory or from a file.
// Every colour type and bit depth is accepted: palettes and grey expand to
// RGB, missing alpha becomes 255 (or the transparency chunk's value), 16-bit
// channels are reduced to 8 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"
#include "image/rgba_image.hpp"

namespace qv::image {

// Errors are Io errors whose message is libpng's text, or the size refusal
// for an image wider or taller than max_dimension, which is decided from the
// header alone.
RenderResult<RgbaImage> decode_png(std::span<const std::uint8_t> bytes,
                                   std::uint32_t max_dimension = kMaxImageDimension);
RenderResult<RgbaImage> read_png_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

}  // namespace qv::image
