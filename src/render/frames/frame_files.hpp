// Helpers the frame classes share: how a save path's extension is judged,
// the quantisation of float colour to 8-bit in deterministic mode, and the
// conversions of float AOV data to PNG bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "formats/files/png_writer.hpp"

namespace qv::render::frames {

// The text after the last dot of the path's final component. None when that
// component is not a file name ("/", ".", ".." or an empty path), when its
// only dot is its first character (".png") or when it has no dot; a name
// ending in a dot has the empty extension. Repeated slashes, a trailing
// slash and "." components after the first are ignored, as path
// components are.
std::optional<std::string> path_extension(std::string_view path);

// ASCII letters compared without case.
bool same_extension(std::string_view extension, std::string_view wanted) noexcept;

// 4 bytes per complete group of 4 floats (R, G, B, A); a trailing partial
// group is ignored. Each colour value is clamped to [0, 1] and scaled to
// 0..255 rounding half away from zero (NaN gives 0); a non-zero code is then
// moved to the odd code at or below it, so the output never holds an even
// non-zero colour code. Alpha is always 255.
std::vector<std::uint8_t> deterministic_rgba8(std::span<const float> values);

// round(clamp(v, 0, 1) x 255), half away from zero; NaN gives 0.
std::uint8_t unit_to_byte(float value) noexcept;

// The sRGB transfer function's decoding of an 8-bit code to linear [0, 1].
float srgb_byte_to_linear(std::uint8_t code) noexcept;

// What a frame operation reports about the failure under it: a Readback,
// respectively IO, error whose message says what failed, caused by it.
Error readback_failure(std::string_view what, Error cause);
Error write_failure(std::string_view what, Error cause);

// The frames' PNG settings: fastest compression, no row filter; `opaque`:
// every alpha written as 255.
formats::files::PngWriteSettings frame_png_settings(bool opaque) noexcept;

// PNG writes with the frames' settings: "failed to write PNG", caused by the
// writer's failure.
Result<void> write_frame_png(std::string_view path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                             std::uint32_t height, bool opaque = false);
// The same file from an image encoded ahead, with the same failures.
Result<void> write_frame_png(std::string_view path, const formats::files::EncodedPng& png);

// The same PNG as bytes in memory, byte for byte the file, with the
// writer's encoding failures.
Result<std::vector<std::uint8_t>> encode_frame_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height, bool opaque = false);

}  // namespace qv::render::frames
