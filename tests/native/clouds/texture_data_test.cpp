// The cloud textures generated on the CPU.
#include <gtest/gtest.h>

#include <algorithm>

#include "clouds/settings.hpp"
#include "clouds/texture_data.hpp"

namespace qv::clouds {
namespace {

// The expected bytes pin truncation rather than rounding: a value of about 236.9 must give 236.
TEST(CloudTextures, KnownTexels) {
    // (sin 0 + cos 0) * 0.25 + 0.5 = 0.75 -> 191.25
    EXPECT_EQ(noise_texel(0, 0, 0), 191);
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
    // Each size is edge * edge rows of 256 bytes: 32 * 32 * 256 = 262144, 64 * 64 * 256 = 1048576
    // and 128 * 128 * 256 = 4194304. High and Ultra must come out equally large.
    const Case cases[] = {{CloudQuality::Low, 262144},
                          {CloudQuality::Medium, 1048576},
                          {CloudQuality::High, 4194304},
                          {CloudQuality::Ultra, 4194304}};
    for (const Case& c : cases) {
        const std::uint32_t edge = quality_values(c.quality).noise_edge;
        EXPECT_EQ(noise_volume_staging(edge).size(), c.bytes) << edge;
    }
}

TEST(CloudTextures, NoiseRowsArePaddedWithZeros) {
    const std::uint32_t edge = 32;
    const auto bytes = noise_volume_staging(edge);
    for (std::uint32_t z : {0u, 5u, 31u})
        for (std::uint32_t y : {0u, 17u, 31u}) {
            // Layers follow one another, each with edge rows: z = 5, y = 17 is row 5 * 32 + 17 =
            // 177, and its byte offset is that times the padded row length.
            const std::size_t row = (std::size_t{z} * edge + y) * kUploadRowBytes;
            for (std::uint32_t x : {0u, 9u, 31u}) EXPECT_EQ(bytes[row + x], noise_texel(x, y, z));
            EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(row + edge),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(row + kUploadRowBytes),
                                    [](std::uint8_t b) { return b == 0; }));
        }
}

TEST(CloudTextures, ShapeStagingIsRowMajor) {
    const auto bytes = shape_staging();
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[128 * 256 + 128], 236);
    // Unequal coordinates are needed here: at (128, 128) a swapped x and y would read the same
    // byte.
    EXPECT_EQ(bytes[40 * 256 + 200], shape_texel(200, 40));
}

TEST(CloudTextures, CubeFacesStartEachRow) {
    const auto bytes = cube_staging(irradiance_face_colours());
    ASSERT_EQ(bytes.size(), 1536u);
    // Each face is a single four-byte texel at the start of its own 256-byte row, so byte 3 is the
    // first face's alpha, byte 4 is already padding, and six rows make 1536 bytes.
    EXPECT_EQ(bytes[0], 158);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5 * 256 + 0], 153);
    EXPECT_EQ(bytes[5 * 256 + 2], 227);
    const auto prefilter = cube_staging(prefilter_face_colours());
    EXPECT_EQ(prefilter[2 * 256 + 1], 214);
    // Six faces of four bytes leave 24 bytes that are not padding. The count also requires that no
    // prefilter colour channel is 0.
    EXPECT_EQ(std::count(prefilter.begin(), prefilter.end(), 0), 1536 - 24);
}

}  // namespace
}  // namespace qv::clouds
