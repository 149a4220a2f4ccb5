// PNG decoding through libpng into 8-bit RGBA, from memory or from a file.
// Every colour type and bit depth is accepted: palettes and grey expand to
// RGB, missing alpha becomes 255 (or the transparency chunk's value), 16-bit
// channels are reduced to 8 bits. Data that needs the full depth (heights)
// is read as 16-bit grey instead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "formats/image/grey16_image.hpp"
#include "formats/image/rgba_image.hpp"
#include "formats/image/rgba_rows.hpp"

namespace qv::formats::image {

// Errors: InvalidData with libpng's text for data that does not decode, Io
// for a file that cannot be opened (or is not a regular file), Unsupported
// for an image wider or taller than max_dimension (decided from the header
// alone, before any pixel memory is reserved).
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes,
                                   std::uint32_t max_dimension = kMaxImageDimension);
Result<RgbaImage> read_png_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

// The file's rows one at a time, with the errors above. Only an interlaced
// image is decoded whole when opened (its rows are finished by the last of
// its passes); one that would take more than kMaxWholeDecodeBytes is
// refused from its header (Unsupported).
Result<std::unique_ptr<RgbaRowReader>> open_png_rows(const std::string& path,
                                                     std::uint32_t max_dimension = kMaxImageDimension);

// The size the file's header declares, with the errors above (an interlaced
// image too large to decode whole included), read without decoding a pixel.
Result<ImageSize> read_png_size(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

// The file as 16-bit grey, with the errors above: lower depths widen by
// replication (8-bit 255 becomes 65535), colour reduces to luminance
// (luminance.hpp) of the 16-bit values as encoded, alpha is dropped.
Result<Grey16Image> read_png_grey16_file(const std::string& path,
                                         std::uint32_t max_dimension = kMaxImageDimension);

}  // namespace qv::formats::image
