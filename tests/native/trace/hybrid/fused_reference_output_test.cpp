#include "trace/hybrid/fused_reference_output.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace qv::hybrid {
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
    out.albedo = {0.6f, 0.3f, 0.3f, 0.3f, 0.6f, 0.3f};
    EXPECT_EQ(out.pixel_class(0), 0);
    EXPECT_EQ(out.pixel_class(1), 3);
    EXPECT_THROW((void)out.pixel_class(2), std::out_of_range);
}

}  // namespace
}  // namespace qv::hybrid
