// Writing a rendered RGBA8 image as a PNG file without ever leaving a
// truncated file at the destination: the image is written beside it and
// renamed over it only once complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.hpp"

namespace qv::terrain::spike {

// The format follows the extension: ".png" (any letter case) only; any
// other is an Unsupported error naming it. A buffer shorter than
// width * height * 4 is an InvalidData error "Invalid image buffer". A
// failed write removes its partial file and leaves any existing file at
// `path` as it was.
// The checks of a destination that need no image, made before a frame is
// rendered for it: the extension as above, and a folder that exists (an Io
// error "failed to create output PNG at <path>: No such file or directory
// (os error 2)" otherwise).
Result<void> check_png_destination(const std::string& path);

Result<void> write_png_file(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height);

}  // namespace qv::terrain::spike
