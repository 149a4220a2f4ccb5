// Reading an image file whose format is told by its file extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/error.hpp"
#include "formats/image/grey16_image.hpp"
#include "formats/image/rgba_image.hpp"
#include "formats/image/rgba_rows.hpp"

namespace qv::formats::image {

// ".png" is read as PNG, ".jpg" and ".jpeg" as JPEG (any letter case); any
// other extension (or none) is an Unsupported error naming it.
Result<RgbaImage> read_image_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);
// The same file read one row at a time (png_decode.hpp, jpeg_decode.hpp).
Result<std::unique_ptr<RgbaRowReader>> open_image_rows(const std::string& path,
                                                       std::uint32_t max_dimension = kMaxImageDimension);

// The size the file's header declares, with the errors of the readers
// above (an image over max_dimension refused alike), read without decoding
// a pixel.
Result<ImageSize> read_image_size(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

// The same file as 16-bit grey: a PNG keeps its full depth
// (read_png_grey16_file); a JPEG's 8-bit samples widen by replication (255
// becomes 65535) and reduce to luminance alike.
Result<Grey16Image> read_grey16_image_file(const std::string& path,
                                           std::uint32_t max_dimension = kMaxImageDimension);

// The refusal text of an image larger than the limit on either side.
std::string oversized_image_message(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);

}  // namespace qv::formats::image
