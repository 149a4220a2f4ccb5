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
    // Three floats (R, G, B) per pixel, pixels left to right, rows from the
    // top, whichever orientation the file stored.
    std::vector<float> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where a file's scanlines lie in the picture, from the axes of its
// resolution line. "-Y h +X w" is the standard order: h rows from the top,
// w pixels each from the left. "+Y" stores the rows from the bottom, "-X"
// the pixels from the right, and a line naming X first ("+X w -Y h") stores
// the picture's columns as its scanlines.
struct HdrOrientation {
    bool columns_first = false;
    bool bottom_up = false;
    bool right_to_left = false;
    bool operator==(const HdrOrientation&) const = default;
};

struct HdrDimensions {
    // The picture's, whichever way the file stores it.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    HdrOrientation orientation;
    // Pixels per stored scanline, and how many scanlines there are.
    std::uint32_t scanline_length() const noexcept { return orientation.columns_first ? height : width; }
    std::uint32_t scanline_count() const noexcept { return orientation.columns_first ? width : height; }
};

// Red, green and blue mantissas and the shared exponent.
using Rgbe = std::array<std::uint8_t, 4>;

// Opens, parses and decodes a whole file. Errors are Io for unreadable data
// (a FIFO, a device or a folder in the file's place is refused before it is
// read: "Failed to open HDR file: <path> is not a regular file") and Upload
// for data that is not a supported Radiance image.
Result<HdrImage> load_hdr(std::string_view path);

// The header, pixels and conversion of load_hdr from an opened file: the
// picture in the standard order, rows from the top, pixels from the left.
Result<HdrImage> decode_hdr(BufferedReader& reader);

// Reads the magic line, the header up to its blank line and the resolution
// line, in any of its eight orientations: "-Y h +X w", "+Y h +X w",
// "-Y h -X w", "+Y h -X w" and the four naming X first ("+X w -Y h" ...).
// The count after Y is the picture's height, the one after X its width.
Result<HdrDimensions> parse_header(BufferedReader& reader);

// Reads height scanlines of width pixels, each flat or run-length encoded in
// the per-channel form. Dimensions that the rest of the file cannot hold,
// however well compressed, and dimensions whose float image would pass the
// decoding budget (decode_budget.hpp) are refused before anything is
// allocated.
Result<std::vector<Rgbe>> read_scanlines(BufferedReader& reader, std::uint32_t width,
                                               std::uint32_t height);

// The scanlines read_scanlines gave for `dims` (scanline_count() of
// scanline_length() pixels) moved into the standard order.
std::vector<Rgbe> to_standard_order(std::vector<Rgbe> scanlines, const HdrDimensions& dims);

std::vector<float> convert_rgbe_to_rgb(std::span<const Rgbe> pixels);

}  // namespace qv::formats::files
