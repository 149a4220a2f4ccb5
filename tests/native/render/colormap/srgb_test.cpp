/*
 * Checks the sRGB decode of packed RGBA bytes against hand-worked values, including input that
 * ends partway through a pixel.
 */
#include "render/colormap/srgb.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::render::colormap {
namespace {

TEST(SrgbToLinear, ConvertsColourAndKeepsAlpha) {
    // The value 128 appears as colour and as alpha: colour decodes to 55, alpha stays 128.
    const std::vector<std::uint8_t> in = {0, 128, 255, 128, 10, 11, 188, 7};
    // 10 and 11 sit on the linear toe (x / 12.92): 0.0030 * 255 rounds to 1.
    EXPECT_EQ(to_linear_u8_rgba(in), (std::vector<std::uint8_t>{0, 55, 255, 128, 1, 1, 128, 7}));
}

TEST(SrgbToLinear, DropsBytesAfterTheLastWholePixel) {
    const std::vector<std::uint8_t> six = {255, 255, 255, 9, 1, 2};
    EXPECT_EQ(to_linear_u8_rgba(six), (std::vector<std::uint8_t>{255, 255, 255, 9}));
    EXPECT_TRUE(to_linear_u8_rgba(std::vector<std::uint8_t>{1, 2, 3}).empty());
}

}  // namespace
}  // namespace qv::render::colormap
