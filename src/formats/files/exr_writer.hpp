// 32-bit float images written as OpenEXR files holding one tiled,
// RLE-compressed image: frame saves (RGBA "beauty"), multi-layer AOV files
// and arrays from Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::files {

struct ExrChannelData {
    // Full channel name, e.g. "beauty.R"; stored one byte per character, so
    // only characters up to U+00FF are allowed.
    std::string name;
    // width x height values, row-major, first row first.
    std::vector<float> samples;
    // Written as the channel's pLinear flag.
    bool linear = false;
};

struct ExrChannelSpec {
    std::string name;
    bool linear = false;
};

// Names and pLinear flags of a layer of 1, 3 or 4 channels under `prefix`
// (trimmed): depth.Z or the bare prefix; normal.X/Y/Z or prefix.R/G/B;
// prefix.R/G/B/A.
Result<std::vector<ExrChannelSpec>> channel_specs(std::string_view prefix, std::size_t channels);

// Interleaved input, split into the layer's planar channels.
Result<void> write_exr_rgb_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                               std::span<const float> rgb, std::string_view prefix);
Result<void> write_exr_rgba_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                std::span<const float> rgba, std::string_view prefix);
Result<void> write_exr_scalar_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  std::span<const float> values, std::string_view prefix);

// Writes the channels (stored sorted by name, as OpenEXR requires). Every
// check runs before anything is created. The image is written to a new file
// beside the target, which replaces the target only once complete: a failed
// write leaves an existing file untouched and no partial file behind.
// Refused values are InvalidArgument errors; a failed write is "failed to
// write EXR to {path}", caused by the file system's error (or the codec's).
Result<void> write_exr_f32_channels(std::string_view path, std::uint32_t width, std::uint32_t height,
                                    std::vector<ExrChannelData> channels);

}  // namespace qv::formats::files
