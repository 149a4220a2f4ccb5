// One stored GeoTIFF tile: decompression (none, LZW, deflate, the engine's
// height codec) capped at the tile's size, then predictors and sample
// conversion. The first bytes choose the tile's layout, the rest is the
// stored tile.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/tiff/lzw_decoder.hpp"
#include "geo/cog/sample_decoding.hpp"
#include "geo/cog/tile_decompression.hpp"
#include "support/check.hpp"

namespace {

constexpr std::array<std::uint16_t, 6> kCompressions{1, 5, 8, 32946, 65003, 7};
// (bits per sample, sample format) pairs, accepted and refused ones.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 10> kSampleTypes{
    {{8, 1}, {8, 2}, {16, 1}, {16, 2}, {32, 1}, {32, 2}, {32, 3}, {64, 3}, {16, 3}, {12, 1}}};
constexpr std::size_t kLayoutBytes = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLayoutBytes) return 0;
    const std::uint16_t compression = kCompressions[data[0] % kCompressions.size()];
    const auto [bits, format] = kSampleTypes[data[1] % kSampleTypes.size()];
    const std::uint32_t width = 1u + data[2] % 64u;
    const std::uint32_t height = 1u + data[3] % 64u;
    const std::uint16_t predictor = static_cast<std::uint16_t>(1u + data[4] % 3u);
    const bool big_endian = (data[4] & 0x80u) != 0;
    const std::span<const std::uint8_t> stored(data + kLayoutBytes, size - kLayoutBytes);

    const auto lzw = qv::formats::tiff::decode_lzw(stored, std::uint64_t{width} * height * 8);
    if (lzw) QV_FUZZ_CHECK(lzw->size() <= std::uint64_t{width} * height * 8);

    const std::uint32_t sample_bytes = bits / 8u ? bits / 8u : 1u;
    const qv::geo::cog::TileShape shape{.width = width, .height = height, .bytes_per_sample = sample_bytes};
    const auto bytes = qv::geo::cog::decompress_tile(stored, compression, shape);
    if (!bytes) return 0;
    // Never more than the tile: stored tiles of no compression may be short
    // (the sample decoding refuses those), height-codec tiles are float32.
    QV_FUZZ_CHECK(bytes->size() <= std::max<std::uint64_t>(shape.bytes(), std::uint64_t{width} * height * 4));
    const qv::geo::cog::SampleLayout layout{.bits_per_sample = bits, .sample_format = format, .width = width,
                                       .height = height, .predictor = predictor, .big_endian = big_endian};
    const auto heights = qv::geo::cog::decode_heights(*bytes, layout);
    if (heights) QV_FUZZ_CHECK(heights->size() == std::size_t{width} * height);
    return 0;
}
