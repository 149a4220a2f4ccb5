// Radiance RGBE (.hdr) images decoded to linear float RGB, for the
// environment-map loaders of image-based lighting.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "formats/files/buffered_reader.hpp"

namespace qv::formats::files {

struct HdrImage {
    // Three floats (R, G, B) per pixel, pixels left to right, rows in file
    // order.
    std::vector<float> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct HdrDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Red, green and blue mantissas and the shared exponent.
using Rgbe = std::array<std::uint8_t, 4>;

// Opens, parses and decodes a whole file. Errors are Io for unreadable data
// (a FIFO, a device or a folder in the file's place is refused before it is
// read: "Failed to open HDR file: <path> is not a regular file") and Upload
// for data that is not a supported Radiance image.
Result<HdrImage> load_hdr(std::string_view path);

// Reads the magic line, the header up to its blank line and the resolution
// line. Only the standard orientation "-Y height +X width" is accepted:
// rows from top to bottom, pixels left to right.
Result<HdrDimensions> parse_header(BufferedReader& reader);

// Reads height scanlines of width pixels, each flat or run-length encoded in
// the per-channel form. Dimensions that the rest of the file cannot hold,
// however well compressed, and dimensions whose float image would pass the
// decoding budget (decode_budget.hpp) are refused before anything is
// allocated.
Result<std::vector<Rgbe>> read_scanlines(BufferedReader& reader, std::uint32_t width,
                                               std::uint32_t height);

std::vector<float> convert_rgbe_to_rgb(std::span<const Rgbe> pixels);

}  // namespace qv::formats::files
