// Random damage to real containers: every result is a decoded grid of the
// declared size or a clear error, never a crash or a read past the bytes
// (run under AddressSanitizer to see the latter). Checksums are resealed for
// half the cases so that damage reaches the layer and token parsers too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

using testing::Bytes;

// Recomputes the header checksum and every in-range page checksum.
void reseal(Bytes& bytes) {
    if (bytes.size() < 64) return;
    const std::uint64_t datum = le::u32(bytes.data() + 32);
    if (64 + datum <= bytes.size()) {
        Bytes covered(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(64 + datum));
        std::memset(covered.data() + 52, 0, 4);
        le::put_u32(bytes.data() + 52, format::crc32(covered));
    }
    const std::uint64_t index = le::u64(bytes.data() + 36);
    const std::uint64_t pages = le::u32(bytes.data() + 28);
    for (std::uint64_t i = 0; i < pages && i < 4096; ++i) {
        if (index > bytes.size() || (bytes.size() - index) / 64 <= i) break;
        std::uint8_t* entry = bytes.data() + index + 64 * i;
        const std::uint64_t offset = le::u64(entry + 16);
        const std::uint64_t length = le::u32(entry + 24);
        if (offset > bytes.size() || length > bytes.size() - offset) continue;
        le::put_u32(entry + 32, format::crc32(std::span<const std::uint8_t>(bytes).subspan(offset, length)));
    }
}

std::vector<Bytes> seed_containers() {
    auto hills = testing::hills(90, 70, 9);
    hills[33] = std::nanf("");
    hills[4000] = 1.0e6f;
    std::vector<float> plane;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) plane.push_back(0.5f * x + 0.25f * y);
    std::vector<Bytes> seeds;
    seeds.push_back(testing::encoded(hills, 90, 70, testing::options(0.05f)));
    seeds.push_back(testing::encoded(hills, 90, 70, testing::options(0.5f, false)));
    seeds.push_back(encode::base_only_stream(seeds.front()).value());
    seeds.push_back(testing::encoded(plane, 20, 20, testing::options(0.01f)));
    seeds.push_back(testing::encoded(std::vector<float>(40, std::nanf("")), 8, 5, testing::options(1.0f)));
    return seeds;
}

TEST(HostileBytes, RandomFlipsAndTruncationsGiveErrorsOrGrids) {
    const std::vector<Bytes> seeds = seed_containers();
    std::mt19937 rng(99);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::size_t cases = 0, refused = 0;
    while (std::chrono::steady_clock::now() < deadline || cases < 2000) {
        const Bytes& seed = seeds[cases % seeds.size()];
        // An exact-size copy, so that a read one past the end is caught.
        Bytes bytes = seed;
        const int mode = static_cast<int>(rng() % 4);
        if (mode == 0) {
            bytes.resize(rng() % bytes.size());
        } else if (mode == 1) {
            const int extra = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < extra; ++k) bytes.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        if (rng() % 2 == 0) reseal(bytes);
        bytes.shrink_to_fit();
        const auto dem = decode::decode_dem(bytes);
        if (dem) {
            EXPECT_EQ(dem->values.size(), std::size_t{dem->width} * dem->height);
        } else {
            ++refused;
            EXPECT_FALSE(dem.error().text().empty());
        }
        // The rewrite checks the full decode only: a resealed base layer that
        // the enhancement layer overrides may still fail once it stands alone.
        if (auto base = encode::base_only_stream(bytes); base) {
            auto again = decode::decode_dem(*base);
            if (!again) {
                EXPECT_EQ(again.error().kind(), QvxzErrorKind::CorruptPage) << again.error().text();
            }
        }
        ++cases;
        if (cases > 200000) break;
    }
    EXPECT_GT(refused, cases / 2);  // most damage must be noticed
}

TEST(HostileBytes, EveryTruncationOfAContainerIsRefused) {
    const Bytes seed = seed_containers()[3];
    for (std::size_t length = 0; length < seed.size(); ++length) {
        Bytes bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length));
        bytes.shrink_to_fit();
        const auto dem = decode::decode_dem(bytes);
        ASSERT_FALSE(dem.ok()) << length;
        EXPECT_EQ(dem.error().kind(), QvxzErrorKind::TruncatedStream) << length << ": " << dem.error().text();
    }
}

}  // namespace
}  // namespace qv::formats::height_codec
