// The buffers grid's noise, worked out by hand from its formula, and its
// measures on tiny tiles with boxes placed by hand.
#include "viewer/capture/ao_grid_measures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv::viewer::capture {
namespace {

std::vector<std::uint8_t> grey_tile(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, value);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

void paint(std::vector<std::uint8_t>& tile, std::uint32_t w, std::uint32_t x0, std::uint32_t y0, std::uint32_t bw,
           std::uint32_t bh, std::uint8_t value) {
    for (std::uint32_t y = y0; y < y0 + bh; ++y)
        for (std::uint32_t x = x0; x < x0 + bw; ++x)
            for (int c = 0; c < 3; ++c) tile[(std::size_t{y} * w + x) * 4 + c] = value;
}

TEST(AoGridNoise, OffsetsFollowTheHashOfThePixelAndTechnique) {
    struct Case {
        std::uint32_t x, y, technique;
        std::int32_t offset;
    };
    const Case cases[] = {
        // v = 1013904223, top byte 60: (60 rem 25) - 12.
        {0, 0, 0, -2},
        {0, 0, 1, -2},  // v 1015568748, top byte 60
        {1, 0, 0, 1},   // top byte 88
        {0, 1, 0, 0},   // top byte 62
        {2, 3, 1, 2},   // top byte 64
        // Top byte 0xC6 reads -58; its remainder -8 keeps the sign.
        {5, 0, 0, -20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ao_grid_noise_offset(c.x, c.y, c.technique), c.offset) << c.x << "," << c.y << "," << c.technique;
        EXPECT_EQ(ao_grid_noise_offset(c.x, c.y, c.technique), c.offset) << "again";
    }
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::int32_t n = ao_grid_noise_offset(x, y, 1);
            EXPECT_GE(n, -36);
            EXPECT_LE(n, 12);
        }
}

TEST(AoGridNoise, ColourChannelsTakeTheOffsetClampedAndAlphaKeepsItsValue) {
    // Pixel (0, 0) gets -2 and pixel (1, 0) +1, and pixel (5, 0) -20.
    std::vector<std::uint8_t> tile = grey_tile(6, 1, 128);
    tile[0] = 1;     // R of (0, 0): clamped at 0
    tile[4 + 1] = 255;  // G of (1, 0): clamped at 255
    tile[3] = 17;
    add_ao_grid_noise(tile, 6, 1, 0);
    EXPECT_EQ((std::vector<std::uint8_t>(tile.begin(), tile.begin() + 8)),
              (std::vector<std::uint8_t>{0, 126, 126, 17, 129, 255, 129, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>(tile.begin() + 20, tile.end())),
              (std::vector<std::uint8_t>{108, 108, 108, 255}));

    std::vector<std::uint8_t> empty;
    add_ao_grid_noise(empty, 0, 5, 0);
    EXPECT_TRUE(empty.empty());
}

TEST(AoGridMeasures, TheBoxesAreATenthOfTheTileInTheMiddleAndTheCorner) {
    // 20 x 20: 2 x 2 boxes, the middle one from (9, 9).
    std::vector<std::uint8_t> resolved = grey_tile(20, 20, 0);
    paint(resolved, 20, 9, 9, 2, 2, 255);
    paint(resolved, 20, 0, 0, 2, 2, 51);
    // Just outside both boxes: not counted.
    paint(resolved, 20, 11, 9, 1, 2, 128);
    paint(resolved, 20, 2, 0, 1, 1, 128);
    const std::vector<std::uint8_t> flat = grey_tile(20, 20, 100);
    const AoGridMeasures m = ao_grid_measures(flat, flat, resolved, 20, 20);
    EXPECT_FLOAT_EQ(m.center_ao_mean, 1.0f);
    EXPECT_NEAR(m.corner_ao_mean, 0.2f, 1e-6f);
    // A flat raw tile has no gradient to reduce.
    EXPECT_EQ(m.blur_gradient_reduction, 0.0f);
}

TEST(AoGridMeasures, NineWideTilesHaveEmptyBoxes) {
    const std::vector<std::uint8_t> white = grey_tile(9, 40, 255);
    const AoGridMeasures m = ao_grid_measures(white, white, white, 9, 40);
    EXPECT_EQ(m.center_ao_mean, 0.0f);
    EXPECT_EQ(m.corner_ao_mean, 0.0f);
}

TEST(AoGridMeasures, AFlatBlurredTileRemovesAllOfTheNoisyRawTilesGradient) {
    std::vector<std::uint8_t> raw = grey_tile(16, 16, 128);
    add_ao_grid_noise(raw, 16, 16, 1);
    const std::vector<std::uint8_t> flat = grey_tile(16, 16, 128);
    EXPECT_EQ(ao_grid_measures(raw, flat, flat, 16, 16).blur_gradient_reduction, 1.0f);
    // A blurred tile rougher than the raw one reduces nothing.
    EXPECT_EQ(ao_grid_measures(flat, raw, flat, 16, 16).blur_gradient_reduction, 0.0f);
    // Stripes of half the contrast keep a quarter of the energy.
    std::vector<std::uint8_t> sharp = grey_tile(4, 2, 0), soft = grey_tile(4, 2, 0);
    for (std::uint32_t x : {1u, 3u}) {
        paint(sharp, 4, x, 0, 1, 2, 200);
        paint(soft, 4, x, 0, 1, 2, 100);
    }
    EXPECT_NEAR(ao_grid_measures(sharp, soft, soft, 4, 2).blur_gradient_reduction, 0.75f, 1e-6f);
}

TEST(AoGridMeasures, DirectionsAreAQuarterOfTheSamplesForGtaoOnly) {
    struct Case {
        std::uint32_t samples, technique, directions;
    };
    const Case cases[] = {{16, 1, 4}, {3, 1, 1}, {0, 1, 1}, {17, 1, 4}, {16, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(reported_ao_directions(c.samples, c.technique), c.directions) << c.samples << "," << c.technique;
}

}  // namespace
}  // namespace qv::viewer::capture
