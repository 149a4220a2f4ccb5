/*
 * Checks how 32-bit visibility ids are packed and decoded, and which pixels may be asked for. Both
 * id functions reserve 0 for background by storing the id plus one. Packing and decoding are
 * tested against separate tables of worked values, not as a round trip.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/picking/visibility_id.hpp"

namespace {

using qv::render::picking::check_visibility_pick_pixels;
using qv::render::picking::decode_visibility_id;
using qv::render::picking::pack_visibility_id;
using qv::render::picking::VisibilityIdentity;

// One is subtracted before the split into 16-bit halves: 262143 becomes 262142 = 3 * 65536 +
// 65534, hence tile 3, triangle 65534.
TEST(VisibilityId, DecodesTileAndTriangleHalvesAfterTheBackgroundOffset) {
    struct Case {
        std::uint32_t value;
        std::optional<VisibilityIdentity> expected;
    };
    const Case cases[] = {
        {0u, std::nullopt},
        {1u, VisibilityIdentity{0, 0}},
        {65536u, VisibilityIdentity{0, 65535}},
        {65537u, VisibilityIdentity{1, 0}},
        {262143u, VisibilityIdentity{3, 65534}},
        {0xFFFFFFFFu, VisibilityIdentity{65535, 65534}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_visibility_id(c.value), c.expected) << "value " << c.value;
    }
}

// The triangle is added, not masked, so 65536 carries into the bits above the low 12. Level 33 is
// cut to 1, and bit 15 of tile_record is lost. The widest row ends at 0xFC000000, so adding one
// does not wrap to background.
TEST(VisibilityId, PacksTheDrawsTileRecordLevelAndTriangleAsTheWriteShaderDoes) {
    struct Case {
        std::uint32_t tile_record, level, triangle;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 1u},                       // the first triangle is not background
        {0, 0, 65536, 65537u},               // the direct draw's triangles run past 16 bits
        {(2u << 10) | 5u, 3, 7, ((2u << 27) | (3u << 22) | ((5u << 12) + 7u)) + 1u},
        {(31u << 10) | 1023u, 15, 4095, 0xFBFFFFFFu + 1u},  // every field at its widest
        {1u << 15, 33, 0, (1u << 22) + 1u},  // bits past the fields are dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack_visibility_id(c.tile_record, c.level, c.triangle), c.expected)
            << c.tile_record << " " << c.level << " " << c.triangle;
}

TEST(VisibilityId, PickPixelsMustLieInsideTheTexture) {
    using Pixel = std::array<std::uint32_t, 2>;
    // For a 64 x 32 texture (63, 31) is the last valid pixel; an empty list also passes.
    const std::vector<Pixel> inside{{0, 0}, {63, 31}};
    EXPECT_TRUE(check_visibility_pick_pixels(inside, 64, 32).ok());
    EXPECT_TRUE(check_visibility_pick_pixels({}, 64, 32).ok());

    for (const Pixel& bad : {Pixel{64, 0}, Pixel{0, 32}, Pixel{0xFFFFFFFFu, 0}}) {
        // The valid pixel comes first, so checking only the first entry would not be enough.
        const std::vector<Pixel> pixels{{1, 1}, bad};
        const auto result = check_visibility_pick_pixels(pixels, 64, 32);
        ASSERT_FALSE(result.ok()) << bad[0] << "," << bad[1];
        EXPECT_EQ(result.error().kind(), qv::ErrorKind::Render);
        EXPECT_EQ(result.error().message(), "visibility pick coordinate is outside the texture");
    }
}

}  // namespace
