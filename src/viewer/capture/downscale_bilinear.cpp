/*
 * Resamples by gathering: for every target pixel it finds a pair of source rows and a pair of
 * source columns, each pair with a weight, and blends the four texels where they cross. The row
 * pair is found once per target row and reused along it. Blending goes across first, then down,
 * and rounding to bytes happens once at the end.
 */
#include "viewer/capture/downscale_bilinear.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qv::viewer::capture {

namespace {

// The two source indices a target index reads and the weight of the second.
struct Taps {
    std::uint32_t i0, i1;
    float w;
};

// Halving 4 pixels to 2 has scale 2: index 0 lands at 0.5 x 2 - 0.5 = 0.5, so it reads 0 and 1
// with weight 0.5.
Taps taps(std::uint32_t index, float scale, std::uint32_t source_extent) {
    const float f = (static_cast<float>(index) + 0.5f) * scale - 0.5f;
    const float floored = std::floor(f);
    // A negative position (the first half pixel) reads the edge.
    const std::int64_t i = floored <= 0.0f ? 0
                           : floored >= static_cast<float>(std::numeric_limits<std::int32_t>::max())
                               ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int64_t>(floored);
    // An extent of 0 would wrap here; the caller returns early for it.
    const std::uint32_t last = source_extent - 1;
    const std::uint32_t i0 = static_cast<std::uint32_t>(std::min<std::int64_t>(i, last));
    const std::uint32_t i1 = std::min(i0 + 1, last);
    // Doubling puts index 0 at -0.25 while i is 0; the clamp turns that negative weight into 0.
    const float w = std::clamp(f - static_cast<float>(i), 0.0f, 1.0f);
    return {i0, i1, w};
}

}  // namespace

std::vector<std::uint8_t> downscale_rgba8_bilinear(std::span<const std::uint8_t> source, std::uint32_t sw,
                                                   std::uint32_t sh, std::uint32_t tw, std::uint32_t th) {
    if (tw == 0 || th == 0 || sw == 0 || sh == 0) return {};
    if (tw == sw && th == sh) return {source.begin(), source.begin() + std::size_t{sw} * sh * 4};
    const float sx = static_cast<float>(sw) / static_cast<float>(tw);
    const float sy = static_cast<float>(sh) / static_cast<float>(th);
    std::vector<std::uint8_t> out(std::size_t{tw} * th * 4);
    auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
        return static_cast<float>(source[(std::size_t{y} * sw + x) * 4 + c]);
    };
    for (std::uint32_t y = 0; y < th; ++y) {
        const Taps ty = taps(y, sy, sh);
        for (std::uint32_t x = 0; x < tw; ++x) {
            const Taps tx = taps(x, sx, sw);
            for (int c = 0; c < 4; ++c) {
                // Alpha is blended like the colours, without premultiplying.
                const float bottom = at(tx.i1, ty.i1, c) * tx.w + at(tx.i0, ty.i1, c) * (1.0f - tx.w);
                const float top = at(tx.i1, ty.i0, c) * tx.w + at(tx.i0, ty.i0, c) * (1.0f - tx.w);
                const float v = bottom * ty.w + top * (1.0f - ty.w);
                out[(std::size_t{y} * tw + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
            }
        }
    }
    return out;
}

}  // namespace qv::viewer::capture
