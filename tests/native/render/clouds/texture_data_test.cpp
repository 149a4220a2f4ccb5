// The cloud textures generated on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "render/clouds/settings.hpp"
#include "render/clouds/texture_data.hpp"

namespace qv::render::clouds {
namespace {

// Mean absolute step between each texel and its neighbour one texel along
// (dx, dy, dz), wrapping around: across the volume's faces only (`wrap`)
// or inside it only.
double mean_step(const std::vector<std::uint8_t>& texels, std::uint32_t edge, std::array<int, 3> d, bool wrap) {
    double sum = 0.0;
    std::size_t count = 0;
    const auto n = static_cast<int>(edge);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
                const bool crosses = nx < 0 || ny < 0 || nz < 0 || nx >= n || ny >= n || nz >= n;
                if (crosses != wrap) continue;
                const auto at = [n, &texels](int i, int j, int k) {
                    return static_cast<int>(texels[((k + n) % n * n + (j + n) % n) * n + (i + n) % n]);
                };
                sum += std::abs(at(nx, ny, nz) - at(x, y, z));
                ++count;
            }
    return sum / static_cast<double>(count);
}

std::vector<std::uint8_t> noise_volume(std::uint32_t edge) {
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{edge} * edge * edge);
    for (std::uint32_t z = 0; z < edge; ++z)
        for (std::uint32_t y = 0; y < edge; ++y)
            for (std::uint32_t x = 0; x < edge; ++x) texels.push_back(noise_texel(x, y, z, edge));
    return texels;
}

TEST(CloudTextures, NoiseVolumeTilesWithoutASeamAtEveryQuality) {
    // The cloud shader samples the volume far outside [0, 1] with repeat
    // addressing: a step from the last texel of a row, column or slice to
    // the first of the next repeat must be no larger than the steps inside
    // it (a seam is a jump there: the sine waves this volume once held
    // stepped by about fifteen times their inner step across each face).
    for (const std::uint32_t edge : {32u, 64u, 128u}) {
        const std::vector<std::uint8_t> texels = noise_volume(edge);
        for (const std::array<int, 3> axis : {std::array{1, 0, 0}, std::array{0, 1, 0}, std::array{0, 0, 1}}) {
            const double inside = mean_step(texels, edge, axis, false);
            const double across = mean_step(texels, edge, axis, true);
            EXPECT_LE(across, 1.1 * inside) << edge << " axis " << axis[0] << axis[1] << axis[2];
        }
    }
}

TEST(CloudTextures, NoiseVolumeSpreadsOverTheBytesWithoutAPreferredDirection) {
    const std::uint32_t edge = 32;
    const std::vector<std::uint8_t> texels = noise_volume(edge);
    double sum = 0.0;
    for (std::uint8_t t : texels) sum += t;
    EXPECT_NEAR(sum / static_cast<double>(texels.size()), 127.5, 8.0);
    EXPECT_LE(*std::min_element(texels.begin(), texels.end()), 10);
    EXPECT_GE(*std::max_element(texels.begin(), texels.end()), 245);
    // Streaks along a direction are smooth along it and busy across it: the
    // two diagonals of each face, and the three axes, vary alike.
    const double x = mean_step(texels, edge, {1, 0, 0}, false);
    for (const std::array<int, 3> d : {std::array{0, 1, 0}, std::array{0, 0, 1}}) {
        EXPECT_NEAR(mean_step(texels, edge, d, false), x, 0.15 * x);
    }
    for (const auto& [a, b] : {std::pair{std::array{1, 1, 0}, std::array{1, -1, 0}},
                               std::pair{std::array{1, 0, 1}, std::array{1, 0, -1}},
                               std::pair{std::array{0, 1, 1}, std::array{0, 1, -1}}}) {
        const double along = mean_step(texels, edge, a, false), across = mean_step(texels, edge, b, false);
        EXPECT_NEAR(along, across, 0.15 * across);
    }
}

TEST(CloudTextures, NoiseMipChainAveragesBlocksDownToOneTexel) {
    const std::uint32_t edge = 32;
    const auto levels = noise_volume_mip_staging(edge);
    ASSERT_EQ(levels.size(), 6u);  // 32, 16, 8, 4, 2, 1
    EXPECT_EQ(levels[0], noise_volume_staging(edge));
    for (std::uint32_t level = 0, side = edge; level < levels.size(); ++level, side /= 2) {
        EXPECT_EQ(levels[level].size(), std::size_t{kUploadRowBytes} * side * side) << level;
    }
    const auto texel = [](const std::vector<std::uint8_t>& staged, std::uint32_t side, std::uint32_t x,
                          std::uint32_t y, std::uint32_t z) -> int {
        return staged[(std::size_t{z} * side + y) * kUploadRowBytes + x];
    };
    for (const auto [x, y, z] : {std::array{0u, 0u, 0u}, std::array{3u, 5u, 7u}, std::array{15u, 15u, 15u}}) {
        int sum = 0;
        for (std::uint32_t i = 0; i < 8; ++i) {
            sum += texel(levels[0], edge, 2 * x + (i & 1u), 2 * y + ((i >> 1) & 1u), 2 * z + (i >> 2));
        }
        EXPECT_EQ(texel(levels[1], edge / 2, x, y, z), (sum + 4) / 8) << x << y << z;
    }
    // Every texel of the whole volume averaged: the noise's middle.
    EXPECT_NEAR(levels.back()[0], 127.5, 8.0);
}

TEST(CloudTextures, KnownTexels) {
    // (0.1 sin 12.8 + 0.1 cos 15.36 + 1) * 255 is about 236.9
    EXPECT_EQ(shape_texel(128, 128), 236);
    // The corners lie outside the unit circle: 1 - r^1.5 < 0 there.
    EXPECT_EQ(shape_texel(0, 0), 0);
}

TEST(CloudTextures, NoiseStagingPerQuality) {
    struct Case {
        CloudQuality quality;
        std::size_t bytes;
    };
    const Case cases[] = {{CloudQuality::Low, 262144},
                          {CloudQuality::Medium, 1048576},
                          {CloudQuality::High, 4194304},
                          {CloudQuality::Ultra, 4194304}};
    // Tiers that share an edge share its volume: each edge is generated once.
    std::map<std::uint32_t, std::size_t> staged_bytes;
    for (const Case& c : cases) {
        const std::uint32_t edge = quality_values(c.quality).noise_edge;
        if (!staged_bytes.contains(edge)) staged_bytes[edge] = noise_volume_staging(edge).size();
        EXPECT_EQ(staged_bytes[edge], c.bytes) << edge;
    }
}

TEST(CloudTextures, NoiseRowsArePaddedWithZeros) {
    const std::uint32_t edge = 32;
    const auto bytes = noise_volume_staging(edge);
    for (std::uint32_t z : {0u, 5u, 31u})
        for (std::uint32_t y : {0u, 17u, 31u}) {
            const std::size_t row = (std::size_t{z} * edge + y) * kUploadRowBytes;
            for (std::uint32_t x : {0u, 9u, 31u}) EXPECT_EQ(bytes[row + x], noise_texel(x, y, z, edge));
            EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(row + edge),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(row + kUploadRowBytes),
                                    [](std::uint8_t b) { return b == 0; }));
        }
}

TEST(CloudTextures, ShapeStagingIsRowMajor) {
    const auto bytes = shape_staging();
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[128 * 256 + 128], 236);
    EXPECT_EQ(bytes[40 * 256 + 200], shape_texel(200, 40));
}

TEST(CloudTextures, CubeFacesStartEachRow) {
    const auto bytes = cube_staging(irradiance_face_colours());
    ASSERT_EQ(bytes.size(), 1536u);
    EXPECT_EQ(bytes[0], 158);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5 * 256 + 0], 153);
    EXPECT_EQ(bytes[5 * 256 + 2], 227);
    const auto prefilter = cube_staging(prefilter_face_colours());
    EXPECT_EQ(prefilter[2 * 256 + 1], 214);
    EXPECT_EQ(std::count(prefilter.begin(), prefilter.end(), 0), 1536 - 24);
}

}  // namespace
}  // namespace qv::render::clouds
