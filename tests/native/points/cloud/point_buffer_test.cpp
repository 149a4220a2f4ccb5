/*
 * Follows point data from PointBuffer::create, which validates it, to the float arrays laid out
 * for the GPU. Positions stay in double precision until an anchor has been subtracted, and the
 * tests check both that subtraction and the rules by which an anchor is accepted. The viewer
 * layout adds a height value scaled between two bounds. Expected values are read by offset, so
 * they depend on the number of floats per point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "points/cloud/point_buffer.hpp"
#include "points/cloud/point_layouts.hpp"

namespace qv::points::cloud {
namespace {

// The ASSERT macros need a function returning void, so a failure is recorded with EXPECT and an
// empty buffer is returned instead of reading the value of a failed Result.
PointBuffer make(std::vector<double> positions, std::optional<std::vector<std::uint8_t>> colors = std::nullopt) {
    auto buffer = PointBuffer::create(std::move(positions), std::move(colors));
    EXPECT_TRUE(buffer.ok());
    return buffer.ok() ? std::move(buffer).value() : PointBuffer{};
}

TEST(PointBufferCreation, ChecksThePositionsFirstThenTheColours) {
    // Both arguments are wrong here; the message about positions shows which one is checked first.
    auto four = PointBuffer::create({1, 2, 3, 4}, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(four.ok());
    EXPECT_EQ(four.error().message(), "positions length must be a multiple of 3");
    auto mismatched = PointBuffer::create({1, 2, 3}, std::vector<std::uint8_t>{1, 2});
    ASSERT_FALSE(mismatched.ok());
    EXPECT_EQ(mismatched.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(mismatched.error().message(), "colors length 2 does not match point_count*3 = 3");
    EXPECT_EQ(make({}).point_count, 0u);
}

TEST(PointBufferSizes, CountHostAndGpuBytes) {
    const PointBuffer coloured = make({0, 1, 2, 3, 4, 5}, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    // Two points hold 6 doubles and 6 colour bytes, 48 + 6 = 54. On the GPU each point is 6
    // floats, 2 * 24 = 48 bytes.
    EXPECT_EQ(cpu_byte_size(coloured), 54u);
    EXPECT_EQ(gpu_byte_size(coloured), 48u);
    EXPECT_EQ(describe(coloured), "PointBuffer(point_count=2, cpu_bytes=54, gpu_bytes=48)");
    EXPECT_EQ(describe(make({})), "PointBuffer(point_count=0, cpu_bytes=0, gpu_bytes=0)");
}

TEST(PointBufferInterleave, SubtractsTheAnchorInDoublePrecision) {
    // 1e8 + 0.25 cannot be held in single precision; relative to the anchor
    // it can.
    const PointBuffer buffer = make({1e8 + 0.25, 0, 0, 1e8 + 1.5, 2, 3}, std::vector<std::uint8_t>{255, 0, 128, 1, 2, 3});
    // Near 1e8 neighbouring floats are 8 apart, so converting before subtracting would lose the
    // 0.25. Each point gives three position floats and three colours divided by 255, so the second
    // point starts at 6.
    const auto floats = buffer.create_gpu_buffer_anchored({1e8, 0, 0, 1000});
    ASSERT_EQ(floats.size(), 12u);
    EXPECT_EQ(floats[0], 0.25f);
    EXPECT_EQ(floats[6], 1.5f);
    EXPECT_EQ(floats[3], 1.0f);
    EXPECT_EQ(floats[4], 0.0f);
    EXPECT_EQ(floats[5], 128.0f / 255.0f);
    // Without colours each point is written as white.
    const auto white = make({1, 2, 3}).create_gpu_buffer_anchored({0, 0, 0, 0});
    EXPECT_EQ(white, (std::vector<float>{1, 2, 3, 1, 1, 1}));
}

TEST(PointAnchors, OnlyFiniteCandidatesBeyondAThousandUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(accepted_anchor({2000, 0, 0}), (foundation::math::DVec3{2000, 0, 0}));
    // The threshold is strict: a length of exactly 1000 falls back to the origin.
    EXPECT_EQ(accepted_anchor({1000, 0, 0}), (foundation::math::DVec3{0, 0, 0}));
    // Length counts, not the single components: sqrt(3 * 600^2) is about 1039.
    EXPECT_EQ(accepted_anchor({600, 600, 600}), (foundation::math::DVec3{600, 600, 600}));
    EXPECT_EQ(accepted_anchor({500, 0, 0}), (foundation::math::DVec3{0, 0, 0}));
    EXPECT_EQ(accepted_anchor({5000, nan, 0}), (foundation::math::DVec3{0, 0, 0}));
    EXPECT_EQ(implicit_anchor(make({})), (foundation::math::DVec3{0, 0, 0}));

    const PointBuffer far = make({2000, 0, 0, 2001, 5, 6});
    // The implicit anchor is the first point, so that point lands on zero and the second becomes
    // (1, 5, 6).
    const auto anchored = interleave_anchored(far, implicit_anchor(far));
    EXPECT_EQ(std::vector<float>(anchored.begin(), anchored.begin() + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(anchored.begin() + 6, anchored.begin() + 9), (std::vector<float>{1, 5, 6}));
    // An explicit anchor near the origin is ignored.
    EXPECT_EQ(interleave_anchored(far, {500, 0, 0}), interleave_anchored(far, {0, 0, 0}));
    EXPECT_EQ(interleave_anchored(far, {nan, 1e6, 0}), interleave_anchored(far, {0, 0, 0}));
}

TEST(PointViewerLayout, ElevationFromTheSecondBoundComponentsOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PointBuffer buffer = make({0, -5, 0, 0, 5, 0, 0, 20, 0, 0, nan, 0}, std::vector<std::uint8_t>(12, 51));
    // Only y runs between the bounds, 0 to 10. The x bounds are reversed, 99 to -3, and would
    // spoil the result if they were read.
    const auto floats = interleave_viewer(buffer, {99, 0, -7}, {-3, 10, 42});
    ASSERT_EQ(floats.size(), 48u);
    // Heights are clamped to 0 to 1: y = -5 gives 0, 5 gives 0.5 and 20 gives 1. The NaN height
    // passes through the clamp. Each point takes 12 floats.
    EXPECT_EQ(floats[3], 0.0f);
    EXPECT_EQ(floats[12 + 3], 0.5f);
    EXPECT_EQ(floats[24 + 3], 1.0f);
    EXPECT_TRUE(std::isnan(floats[36 + 3]));
    EXPECT_EQ(std::vector<float>(floats.begin() + 4, floats.begin() + 12),
              (std::vector<float>{0.2f, 0.2f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}));
    // Equal bounds give a range of 0.001.
    const auto flat = interleave_viewer(make({0, 0.0005, 0}), {0, 0, 0}, {0, 0, 0});
    // 0.0005 / 0.001 = 0.5; without the minimum range this would divide by zero.
    EXPECT_EQ(flat[3], 0.5f);
    EXPECT_EQ(flat[4], 1.0f);
}

}  // namespace
}  // namespace qv::points::cloud
