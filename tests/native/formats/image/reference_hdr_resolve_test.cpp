/*
 * Runs small float RGBA buffers through the HDR resolve and checks the returned bytes: first the
 * tone curve, read back as the red byte of a one-pixel image, then the independence of the
 * channels, then the output size for partial pixels.
 */
#include "formats/image/reference_hdr_resolve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::formats::image {
namespace {

std::uint8_t resolved_red(float v) { return resolve_reference_hdr_to_rgba8(std::vector<float>{v, 0, 0, 1})[0]; }

TEST(ReferenceHdrResolve, ReinhardThenSrgbPerChannel) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int byte;
    };
    // 1 → y = 0.5 → 1.055·0.5^(1/2.4) − 0.055 = 0.7354 → 188.
    // 0.001 → y = 0.000999 lies on the linear toe: 12.92·y·255 + 0.5 → 3.
    // 3 → y = 0.75 → 0.8808 → 225.
    const Case cases[] = {{0.0f, 0},   {-2.0f, 0},   {kNaN, 0},  {-kInf, 0}, {0.001f, 3},
                          {1.0f, 188}, {3.0f, 225},  {1e30f, 255}, {kInf, 255}};
    // Infinity needs care of its own: put through v / (1 + v) it would give NaN, which maps to 0,
    // yet 255 is expected.
    for (const Case& c : cases) EXPECT_EQ(resolved_red(c.value), c.byte) << "input " << c.value;
}

TEST(ReferenceHdrResolve, ChannelsStayApartAndAlphaIsAlwaysOpaque) {
    const std::vector<float> two_pixels = {1.0f, 0.0f, 3.0f, 0.0f,   // alpha 0 is not read
                                           0.0f, 1.0f, -1.0f, 7.5f};
    EXPECT_EQ(resolve_reference_hdr_to_rgba8(two_pixels),
              (std::vector<std::uint8_t>{188, 0, 225, 255, 0, 188, 0, 255}));
}

TEST(ReferenceHdrResolve, OnlyWholePixelsAreConverted) {
    // Five floats make one pixel of four bytes and the fifth is dropped; three floats make none.
    EXPECT_EQ(resolve_reference_hdr_to_rgba8(std::vector<float>{1, 1, 1, 1, 1}).size(), 4u);
    EXPECT_TRUE(resolve_reference_hdr_to_rgba8(std::vector<float>{1, 1, 1}).empty());
    EXPECT_TRUE(resolve_reference_hdr_to_rgba8(std::vector<float>{}).empty());
}

}  // namespace
}  // namespace qv::formats::image
