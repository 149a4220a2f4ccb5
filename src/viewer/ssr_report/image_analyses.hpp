// The measurements the reflection captures take of their RGBA8 images
// (tightly packed, rows top to bottom, alpha ignored), all on the linear
// luma of the sRGB-encoded pixels: edge streaks in the floor reflection,
// the mean mismatch inside a window, the undershoot of the thickness
// ablation and the reflection contrast below each sphere. A pixel whose
// bytes lie past the end of a buffer is left out rather than read, so a
// short buffer measures less instead of failing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_report {

using Pixels = std::span<const std::uint8_t>;

// Rec. 709 luma of the pixel's R, G and B decoded from sRGB, in single
// precision; `pixel` points at four bytes.
float linear_luma(const std::uint8_t* pixel) noexcept;

// Horizontal runs of at least two neighbouring pixels whose luma differs by
// more than 0.05 between the images, over the rows from 60 % to 72 % of the
// height (both ends included). 0 when either image is empty.
std::uint32_t count_edge_streaks(Pixels p, Pixels q, std::uint32_t width, std::uint32_t height);

// The mean of (luma difference - 0.0001) over the pixels of columns
// [x0, x1) and rows [y0, y1) that differ by more than 0.0001; 0 when none
// does.
float accumulate_mismatch(Pixels p, Pixels q, std::uint32_t width, std::uint32_t x0, std::uint32_t x1,
                          std::uint32_t y0, std::uint32_t y1);

struct Undershoot {
    float before = 0.0f;  // thickness option off against the reference
    float after = 0.0f;   // thickness option on against the reference
};

// Over the pixels the thickness option brings closer to the reference (by
// more than 0.0002), the mean remaining difference without and with it;
// when there are none, the mismatch of both images in the floor window
// under the sphere row. (0, 0) when any image is shorter than its size.
Undershoot compute_undershoot_metric(const ssr_scene::SsrScenePreset& preset, Pixels reference,
                                     Pixels thickness_on, Pixels thickness_off, std::uint32_t width,
                                     std::uint32_t height);

// The Michelson contrast of the luma inside each sphere's disc, sampled in
// a band just below its centre, one value per sphere; the list is then made
// non-increasing, since a rougher sphere cannot reflect more sharply than a
// smoother one to its left. A sphere with no pixel to measure gives 0.
std::vector<float> analyze_single_image_contrast(std::span<const ssr_scene::SpherePreset> spheres, Pixels image,
                                                 std::uint32_t width, std::uint32_t height);

}  // namespace qv::viewer::ssr_report
