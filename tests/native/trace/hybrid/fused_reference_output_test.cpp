/*
 * Tests how a pixel of the fused reference gets its class, first from a bare depth and albedo
 * through fused_reference_class, then through pixel_class, which picks those values out of the
 * output's planes. The depth plane holds one float per pixel and the albedo plane three, so both
 * must be filled to matching lengths. An index that the image or the planes do not cover comes
 * back as an error value.
 */
#include "trace/hybrid/fused_reference_output.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <cstdint>
#include <string>

namespace qv::trace::hybrid {
namespace {

struct ClassCase {
    float depth;
    std::array<float, 3> albedo;
    std::uint8_t expected;
};

class FusedReferenceClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(FusedReferenceClass, IsTheKindOfTheNearestProxyAlbedo) {
    const ClassCase& c = GetParam();
    EXPECT_EQ(render_fused::fused_reference_class(c.depth, c.albedo), c.expected);
}

// A depth that is not above zero gives class 0 whatever the albedo, and so does a black albedo.
// Otherwise the nearest colour wins: {0.58, 0.35, 0.35} is 0.0054 in squared distance from {0.6,
// 0.3, 0.3} but 0.0514 from mid grey, so it is 2. Ties with grey go to class 1: {0.55, 0.4, 0.4}
// is 0.0225 from both.
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedReferenceClass,
    ::testing::Values(ClassCase{0.0f, {0.6f, 0.3f, 0.3f}, 0},                                       // no depth
                      ClassCase{std::numeric_limits<float>::quiet_NaN(), {0.6f, 0.3f, 0.3f}, 0},  // NaN depth
                      ClassCase{-1.0f, {0.6f, 0.3f, 0.3f}, 0},
                      ClassCase{2.0f, {0.0f, 0.0f, 0.0f}, 0},  // black
                      ClassCase{2.0f, {0.5f, 0.5f, 0.5f}, 1},
                      ClassCase{2.0f, {0.58f, 0.35f, 0.35f}, 2},
                      ClassCase{2.0f, {0.55f, 0.4f, 0.4f}, 1},   // equally near terrain and splat
                      ClassCase{2.0f, {0.3f, 0.6f, 0.3f}, 3},
                      ClassCase{2.0f, {0.35f, 0.58f, 0.35f}, 3},  // nearer LiDAR
                      ClassCase{2.0f, {0.4f, 0.55f, 0.4f}, 1},    // equally near terrain and LiDAR
                      ClassCase{2.0f, {0.45f, 0.45f, 0.3f}, 1})); // equally near terrain, splat and LiDAR

TEST(FusedReferenceOutputTest, PixelClassReadsThePixelsDepthAndAlbedo) {
    FusedReferenceOutput out;
    out.width = 2;
    out.height = 1;
    out.depth = {0.0f, 3.0f};
    // Pixel 1 must read elements 3 to 5, which are {0.3, 0.6, 0.3}.
    out.albedo = {0.6f, 0.3f, 0.3f, 0.3f, 0.6f, 0.3f};
    EXPECT_EQ(out.pixel_class(0).value(), 0);
    EXPECT_EQ(out.pixel_class(1).value(), 3);
}

struct OutsidePixelCase {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t depths;
    std::size_t pixel;
};

class FusedReferenceOutsidePixel : public ::testing::TestWithParam<OutsidePixelCase> {};

// A caller's index is an error value, never an exception out of the output.
TEST_P(FusedReferenceOutsidePixel, IsRefusedAsAnErrorValue) {
    const OutsidePixelCase& c = GetParam();
    FusedReferenceOutput out;
    out.width = c.width;
    out.height = c.height;
    out.depth.assign(c.depths, 1.0f);
    out.albedo.assign(3 * c.depths, 0.5f);
    const Result<std::uint8_t> refused = out.pixel_class(c.pixel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "pixel " + std::to_string(c.pixel) + " is outside the " +
                                             std::to_string(c.width) + "x" + std::to_string(c.height) +
                                             " fused reference image");
}

// In the 2 x 2 row pixel 3 lies inside the image but only 2 depths are stored, so the plane sizes
// have to be checked too. SIZE_MAX + 1 wraps to 0, which would defeat a check written on pixel +
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, FusedReferenceOutsidePixel,
                         ::testing::Values(OutsidePixelCase{2, 1, 2, 2},            // one past the image
                                           OutsidePixelCase{2, 1, 2, SIZE_MAX},     // far past it
                                           OutsidePixelCase{2, 2, 2, 3},            // planes shorter than the image
                                           OutsidePixelCase{0, 0, 0, 0}));          // empty image

}  // namespace
}  // namespace qv::trace::hybrid
