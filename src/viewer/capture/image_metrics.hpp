// The image measures the verification captures report: colour in CIE Lab,
// a structural similarity score, mean and spread of brightness, gradient
// energy as a sharpness measure, and an image flattened to its mean grey.
// RGBA8 images are tightly packed (4 bytes a pixel, rows top to bottom) and
// hold at least width x height pixels (a shorter buffer is a caller error);
// "luma" is 0.2126 R + 0.7152 G + 0.0722 B of the raw bytes, with no
// transfer-function decoding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::viewer::capture {

struct Lab {
    float l = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

// CIE 1976 L*a*b* of a linear (not gamma-encoded) sRGB colour, D65 white;
// L is clamped to [0, 100], a and b are not.
Lab rgb_to_lab(float r, float g, float b);

// One global window over both sequences (not a sliding one), with the
// constants of a dynamic range of 1, clamped to [-1, 1]. Sequences of
// different lengths, two empty ones, or a vanishing denominator give 1.
float compute_ssim(std::span<const float> x, std::span<const float> y);

// The mean of the squared forward differences of luma / 255 to the right and
// downwards, over the pixels that have both neighbours; 0 below 2 x 2.
float gradient_energy(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height);

// The mean luma / 255 of the region clipped to the image; 0 when the
// clipped region is empty.
float mean_luma_region(std::span<const std::uint8_t> image, std::uint32_t image_width, std::uint32_t image_height,
                       std::uint32_t x, std::uint32_t y, std::uint32_t region_width, std::uint32_t region_height);

// The population standard deviation of the luma over all pixels, on a 0..1
// scale; 0 for an image of no area.
float luma_std_rgba8(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height);

// Every pixel set to the image's mean luma (rounded, halves away from zero)
// in R, G and B, keeping its own alpha; empty for an image of no area.
std::vector<std::uint8_t> flatten_rgba8_to_mean_luma(std::span<const std::uint8_t> image, std::uint32_t width,
                                                     std::uint32_t height);

}  // namespace qv::viewer::capture
