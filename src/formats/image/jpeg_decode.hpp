// JPEG decoding through libjpeg into 8-bit RGBA (alpha 255).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/error.hpp"
#include "formats/image/rgba_image.hpp"
#include "formats/image/rgba_rows.hpp"

namespace qv::formats::image {

// Errors: Io for a file that cannot be opened (or is not a regular file),
// InvalidData with libjpeg's text for a broken stream, Unsupported for an
// image wider or taller than max_dimension (decided from the header alone,
// before any pixel memory is reserved).
Result<RgbaImage> read_jpeg_file(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

// The file's rows one at a time, with the errors above. A progressive (or
// otherwise multi-scan) image is held whole in libjpeg's coefficient form
// while it is read; one whose coefficients would take more than
// kMaxWholeDecodeBytes is refused from its header (Unsupported).
Result<std::unique_ptr<RgbaRowReader>> open_jpeg_rows(const std::string& path,
                                                      std::uint32_t max_dimension = kMaxImageDimension);

// The size the file's header declares, with the errors above (a progressive
// image too large to hold included), read without decoding a pixel or
// holding a scan.
Result<ImageSize> read_jpeg_size(const std::string& path, std::uint32_t max_dimension = kMaxImageDimension);

}  // namespace qv::formats::image
