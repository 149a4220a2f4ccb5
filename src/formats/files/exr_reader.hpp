// OpenEXR environment maps: the R, G and B channels of a file's first flat
// image part, as the environment-map loader of image-based lighting takes
// them (Radiance files go through hdr_reader.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "formats/files/hdr_reader.hpp"

namespace qv::formats::files {

// Reads level 0 of the first scanline or tiled part; other channels (alpha
// included) are ignored, samples of any type widened to floats
// (samples_to_f32) and interleaved R, G, B per pixel, rows from the top.
// Open and parse failures are Io errors ("Failed to read EXR file '{path}':
// ..."); the checks of the image are Upload errors. Dimensions that the
// file's size cannot hold under its compression are refused before any
// pixel memory is reserved.
Result<HdrImage> load_exr(std::string_view path);

}  // namespace qv::formats::files
