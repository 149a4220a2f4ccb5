// The one routine through which the engine writes 8-bit RGBA images as PNG
// files: frame and AOV saves, viewer dumps, snapshots and captures.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::files {

// PNG row filter types; Adaptive picks one of Sub, Up, Average and Paeth per
// row.
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

struct PngWriteSettings {
    // true: the fastest deflate mode; false: zlib level 6.
    bool fast_compression = true;
    PngFilter filter = PngFilter::None;
    // Every alpha byte written as 255 (the buffer is left as it is): the
    // file of an image to look at, which transparent pixels would hide.
    bool opaque = false;

    bool operator==(const PngWriteSettings&) const = default;
};

// Writes `rgba` (width x height texels, rows top to bottom, no gaps) as an
// 8-bit RGBA PNG holding only IHDR, IDAT and IEND. Nothing is created when
// the buffer does not match the size; a failed encode may leave a partial
// file behind. A buffer of the wrong size is refused (InvalidArgument); a
// file that cannot be created fails as "failed to create output PNG at
// {path}" and an encode as "failed to encode RGBA8 PNG", each caused by the
// underlying error and of its kind (the system's error for a file that
// cannot be written, InvalidArgument for dimensions PNG cannot store).
Result<void> write_png_rgba8_with_settings(std::string_view path, std::span<const std::uint8_t> rgba,
                                           std::uint32_t width, std::uint32_t height, PngWriteSettings settings);

// An image's PNG made apart from its file, to be written later: the size
// and settings it was encoded with and the compressed stream of its rows.
struct EncodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngWriteSettings settings;
    std::vector<std::uint8_t> zdata;
};

// The encoding write_png_rgba8_with_settings does, with its refusals (a
// buffer of the wrong size; dimensions PNG cannot store, as "failed to
// encode RGBA8 PNG").
Result<EncodedPng> encode_png_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    PngWriteSettings settings);

// Writes the file write_png_rgba8_with_settings would write from the
// image's pixels, byte for byte, failing as it does for the file.
Result<void> write_encoded_png(std::string_view path, const EncodedPng& png);

// The bytes write_encoded_png writes into its file.
std::vector<std::uint8_t> encoded_png_file_bytes(const EncodedPng& png);

}  // namespace qv::formats::files
