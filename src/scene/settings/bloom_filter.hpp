// The host bloom: pixels brighter than a soft threshold are blurred with a
// small separable kernel and added back, so bright areas glow onto their
// neighbours up to the blur radius and nowhere further.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/settings/bloom_family.hpp"

namespace qv::scene::settings {

// The blur reaches this many pixels each way: the radius setting rounded
// (halves away from zero) and held to [1, 6].
int bloom_blur_radius(float radius) noexcept;

// Working storage of one bloom run over a frame of `pixels` pixels: a byte
// copy of the frame and three RGB float planes (bright pass, horizontal and
// vertical blur).
struct BloomScratch {
    std::vector<std::uint8_t> copy;
    std::vector<float> bright;
    std::vector<float> horizontal;
    std::vector<float> vertical;

    // Sized for `pixels`; throws std::bad_alloc like any vector.
    explicit BloomScratch(std::size_t pixels);
};

// In place over a width x height RGBA8 frame; `scratch` must be sized for
// it. Alpha is kept.
void apply_bloom(const BloomSettings& settings, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> rgba, BloomScratch& scratch);

}  // namespace qv::scene::settings
