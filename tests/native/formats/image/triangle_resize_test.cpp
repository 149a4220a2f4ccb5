#include "formats/image/triangle_resize.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::formats::image {
namespace {

Grey16Image grey(std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t> samples) {
    return Grey16Image{width, height, std::move(samples)};
}

TEST(TriangleResize, EnlargingInterpolatesBetweenPixelCentres) {
    // Output centres at 0.25, 0.75, 1.25, 1.75 source pixels: the outer ones
    // take their edge pixel, the inner ones mix 3:1 and 1:3.
    const Grey16Image out = resize_triangle(grey(2, 2, {0, 1000, 2000, 3000}), 4, 4);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.samples, (std::vector<std::uint16_t>{0, 250, 750, 1000,          //
                                                       500, 750, 1250, 1500,      //
                                                       1500, 1750, 2250, 2500,    //
                                                       2000, 2250, 2750, 3000}));
}

TEST(TriangleResize, ShrinkingWidensTheFilterOverEverySourcePixel) {
    // Halving: the tent spans two source pixels each way, weights 1:3:3
    // (out of 7) cut at the borders.
    const Grey16Image out = resize_triangle(grey(4, 1, {0, 700, 1400, 2100}), 2, 1);
    EXPECT_EQ(out.samples, (std::vector<std::uint16_t>{500, 1600}));
    // A flat image stays flat, whatever the size.
    EXPECT_EQ(resize_triangle(grey(5, 3, std::vector<std::uint16_t>(15, 65535)), 2, 7).samples,
              std::vector<std::uint16_t>(14, 65535));
}

TEST(TriangleResize, SameSizeEmptySourceAndEmptyTarget) {
    const Grey16Image source = grey(3, 1, {1, 2, 3});
    EXPECT_EQ(resize_triangle(source, 3, 1).samples, source.samples);
    EXPECT_EQ(resize_triangle(grey(0, 0, {}), 4, 4).samples, std::vector<std::uint16_t>(16, 0));
    EXPECT_EQ(resize_triangle(grey(4, 0, {}), 2, 1).samples, std::vector<std::uint16_t>(2, 0));
    // Samples that do not fill the claimed size are never read past.
    EXPECT_EQ(resize_triangle(grey(8, 8, {1, 2}), 2, 2).samples, std::vector<std::uint16_t>(4, 0));
    EXPECT_TRUE(resize_triangle(source, 0, 5).samples.empty());
}

TEST(TriangleResize, RgbaChannelsAreFilteredAloneAndRounded) {
    RgbaImage source{2, 1, {0, 255, 10, 255, 255, 0, 10, 0}};
    const RgbaImage out = resize_triangle(source, 4, 1);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{0, 255, 10, 255,     //
                                                     64, 191, 10, 191,    //
                                                     191, 64, 10, 64,     //
                                                     255, 0, 10, 0}));
}

}  // namespace
}  // namespace qv::formats::image
