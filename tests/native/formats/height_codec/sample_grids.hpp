// Height grids the codec tests share: smooth terrain with a little noise, and
// containers made from them.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/height_codec/vector_decode.hpp"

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

// The decoder's baseline route (QUARVEX_HEIGHT_DECODE_SCALAR) for the life
// of the object, and the default again after it.
class ScalarDecoding {
public:
    ScalarDecoding() { ::setenv(kScalarDecodeVariable, "1", 1); }
    ~ScalarDecoding() { ::unsetenv(kScalarDecodeVariable); }
    ScalarDecoding(const ScalarDecoding&) = delete;
    ScalarDecoding& operator=(const ScalarDecoding&) = delete;
};

// The container with every page's checksum made to match its payload, so
// that a change to a page's bytes reaches the page decoders.
inline Bytes with_page_checksums(const Bytes& bytes) {
    auto prefix = format::parse_prefix(bytes).value();
    for (PageIndexEntry& e : prefix.entries)
        e.crc32 = format::crc32(std::span(bytes).subspan(e.payload_offset, e.payload_length));
    Bytes out = format::write_prefix(prefix.header, prefix.entries).value();
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(prefix.header.payload_offset), bytes.end());
    return out;
}

}  // namespace qv::formats::height_codec::testing
