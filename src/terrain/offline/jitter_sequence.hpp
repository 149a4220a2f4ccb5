// Sub-pixel offsets of an offline accumulation session: the R2
// low-discrepancy sequence shifted by the session seed, cycled by the
// batches, and the size of the session's quarter-resolution luminance image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qv::terrain::offline {

using Offset = std::array<float, 2>;

struct JitterSequence {
    std::vector<Offset> offsets;  // each component in [-0.5, 0.5)
    std::size_t cursor = 0;       // the next offset

    // One sample (or none) never jitters: the single offset (0, 0).
    // Otherwise offset i = frac(i x (0.7548776662466927, 0.5698402909980532)
    // + seed shift) - 0.5, where the seed's upper and lower 32 bits, over
    // 2^32, shift x and y.
    static JitterSequence create(std::uint32_t count, std::uint64_t seed);

    // The offset at the cursor; the cursor moves on, wrapping at the end.
    Offset next();
};

// ceil(width / 4) x ceil(height / 4): one luminance texel per 4 x 4 pixels.
std::array<std::uint32_t, 2> luminance_size(std::array<std::uint32_t, 2> internal_size) noexcept;

}  // namespace qv::terrain::offline
