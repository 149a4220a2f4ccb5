// Height grids the codec tests share: smooth terrain with a little noise, and
// containers made from them.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/height_codec/encode.hpp"

namespace qv::formats::height_codec::testing {

using Bytes = std::vector<std::uint8_t>;

// Rolling hills (tens of metres) plus centimetre noise, deterministic by seed.
inline std::vector<float> hills(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> v(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            v[std::size_t{y} * width + x] = 120.0f + 30.0f * std::sin(0.05f * x) * std::cos(0.07f * y) +
                                            0.2f * static_cast<float>(x) + noise(rng);
    return v;
}

inline EncodeOptions options(float epsilon, bool progressive = true) {
    EncodeOptions o;
    o.epsilon = epsilon;
    o.tile_size = 64;
    o.progressive = progressive;
    return o;
}

inline Bytes encoded(const std::vector<float>& values, std::uint32_t width, std::uint32_t height,
                     const EncodeOptions& opts) {
    return encode::encode_dem_with_threads(values, width, height, opts, 2).value();
}

}  // namespace qv::formats::height_codec::testing
