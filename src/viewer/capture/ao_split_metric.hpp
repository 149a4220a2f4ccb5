// The check of the ambient-occlusion split image: occlusion darkens
// creases and corners, so the brightest pixels of the scene without it (its
// highlights) must keep their brightness with it. The brightest 1 % of the
// pixels without occlusion (at least one) are found, and their mean
// luminance with and without occlusion compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::viewer::capture {

// The largest change of the highlights' mean luminance that passes.
inline constexpr float kHighlightTolerance = 0.01f;

// (0.2126 R + 0.7152 G + 0.0722 B) / 255 of every pixel, row-major, in
// single precision (tight RGBA8, at least width x height pixels).
std::vector<float> pixel_luminances(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height);

// How many pixels of `pixels` count as highlights: ceil(pixels x 0.01) in
// single precision, at least 1 and at most `pixels` (0 for no pixels).
std::size_t highlight_pixel_count(std::size_t pixels) noexcept;

// The highlights of `without` (the pixels of the largest luminance, equal
// ones in pixel order) and |mean with - mean without| over them; not a
// number for an image of no pixels or a picture shorter than width x height.
float highlight_luminance_delta(std::span<const std::uint8_t> without, std::span<const std::uint8_t> with,
                                std::uint32_t width, std::uint32_t height);

// "PASS (delta=0.0012)" within the tolerance, else (also for not a number)
// "FAIL (delta=...)", the change to four decimals.
std::string specular_preservation_text(float delta);

}  // namespace qv::viewer::capture
