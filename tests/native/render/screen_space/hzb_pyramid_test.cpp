// The depth pyramid on a real device: mip 0 copied or reduced from a depth
// image with known texels, every further mip reduced from the one above,
// checked texel by texel against footprints written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/hzb_pyramid.hpp"
#include "support/depth_images.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kDepthWidth = 13;
constexpr std::uint32_t kDepthHeight = 7;

// Every texel of the 13 x 7 image has its own depth: (7x + 13y) mod 91 is
// different for each (x, y) because 7 and 13 are coprime and x < 13, y < 7.
float depth_at(std::uint32_t x, std::uint32_t y) {
    return static_cast<float>((7u * x + 13u * y) % 91u + 1u) / 100.0f;
}

std::vector<float> depth_image() {
    std::vector<float> values;
    for (std::uint32_t y = 0; y < kDepthHeight; ++y)
        for (std::uint32_t x = 0; x < kDepthWidth; ++x) values.push_back(depth_at(x, y));
    return values;
}

// Inclusive source ranges of each destination texel along one axis.
using Ranges = std::vector<std::array<std::uint32_t, 2>>;

// 13 into 6 and 7 into 3: neighbours share a texel where the sizes do not
// divide, and the last texel reaches the source's last column or row.
const Ranges kColumns13To6 = {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}};
const Ranges kRows7To3 = {{0, 2}, {2, 4}, {4, 6}};
// Halving 13 gives 6; halving 7 gives 3.
const Ranges kColumns6To3 = {{0, 1}, {2, 3}, {4, 5}};
const Ranges kRows3To1 = {{0, 2}};
const Ranges kColumns3To1 = {{0, 2}};
const Ranges kRows1To1 = {{0, 0}};

// The largest (or smallest) of `source` over each footprint.
std::vector<float> reduced(const std::vector<float>& source, std::uint32_t source_width, const Ranges& columns,
                           const Ranges& rows, bool keep_max) {
    std::vector<float> out;
    for (const auto& r : rows)
        for (const auto& c : columns) {
            float kept = source[r[0] * source_width + c[0]];
            for (std::uint32_t y = r[0]; y <= r[1]; ++y)
                for (std::uint32_t x = c[0]; x <= c[1]; ++x) {
                    const float d = source[y * source_width + x];
                    kept = keep_max ? std::max(kept, d) : std::min(kept, d);
                }
            out.push_back(kept);
        }
    return out;
}

void expect_texels(const std::vector<float>& actual, const std::vector<float>& expected, std::uint32_t width,
                   const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << what << " texel (" << i % width << ", " << i / width << ")";
}

class HzbPyramidTest : public GpuTest {
protected:
    HzbPyramid build(std::uint32_t width, std::uint32_t height, std::string_view entry, bool reversed,
                     const gpu::Texture& depth) {
        auto pyramid = HzbPyramid::new_with_copy_entry(device(), width, height, entry);
        EXPECT_TRUE(pyramid.ok()) << pyramid.error().message();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            const auto built = pyramid->build(device(), encoder, gpu::whole_view(depth), reversed);
            EXPECT_TRUE(built.ok()) << built.error().message();
        });
        return std::move(*pyramid);
    }
};

TEST(HzbMipCount, IsTheFullChainOrOneForAnEmptySide) {
    struct Case {
        std::uint32_t width, height, mips;
    };
    for (const Case c : {Case{640, 360, 10}, Case{960, 540, 10}, Case{6, 3, 3}, Case{1, 1, 1}, Case{2, 1, 2},
                         Case{0, 5, 1}, Case{5, 0, 1}})
        EXPECT_EQ(hzb_mip_count(c.width, c.height), c.mips) << c.width << " x " << c.height;
}

// The culler's pyramid: half the depth's size, each mip 0 texel the farthest
// depth of its proportional footprint, each further mip the farthest of its
// footprint in the mip above.
TEST_P(HzbPyramidTest, MaxReduceKeepsTheFarthestDepthOfEveryFootprint) {
    const std::vector<float> depths = depth_image();
    const gpu::Texture depth = qv::testing::depth_texture_of(device(), queue(), kDepthWidth, kDepthHeight, depths);
    const HzbPyramid pyramid = build(6, 3, kHzbCopyMaxReduceEntry, true, depth);
    ASSERT_EQ(pyramid.mip_count(), 3u);

    const auto mip0 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 0, 6, 3);
    const auto mip1 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 1, 3, 1);
    const auto mip2 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 2, 1, 1);
    qv::testing::save_depth_png("hzb_max_reduce_source_13x7.png", depths, kDepthWidth, kDepthHeight);
    qv::testing::save_depth_png("hzb_max_reduce_mip0_6x3.png", mip0, 6, 3);
    qv::testing::save_depth_png("hzb_max_reduce_mip1_3x1.png", mip1, 3, 1);

    const auto expected0 = reduced(depths, kDepthWidth, kColumns13To6, kRows7To3, true);
    expect_texels(mip0, expected0, 6, "mip 0");
    const auto expected1 = reduced(expected0, 6, kColumns6To3, kRows3To1, true);
    expect_texels(mip1, expected1, 3, "mip 1");
    expect_texels(mip2, reduced(expected1, 3, kColumns3To1, kRows1To1, true), 1, "mip 2");
    // The farthest depth of the whole image survives to the top.
    EXPECT_EQ(mip2[0], *std::max_element(depths.begin(), depths.end()));
}

// The effects' pyramid: mip 0 is the depth itself; without the reversed
// flag each further mip keeps the nearest (smallest) depth.
TEST_P(HzbPyramidTest, CopyKeepsTheDepthAndOrdinaryDepthReducesToTheNearest) {
    const std::vector<float> depths = depth_image();
    const gpu::Texture depth = qv::testing::depth_texture_of(device(), queue(), kDepthWidth, kDepthHeight, depths);
    const HzbPyramid pyramid = build(kDepthWidth, kDepthHeight, kHzbCopyEntry, false, depth);
    ASSERT_EQ(pyramid.mip_count(), 4u);

    const auto mip0 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 0, kDepthWidth, kDepthHeight);
    const auto mip1 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 1, 6, 3);
    qv::testing::save_depth_png("hzb_copy_mip0_13x7.png", mip0, kDepthWidth, kDepthHeight);
    qv::testing::save_depth_png("hzb_copy_min_mip1_6x3.png", mip1, 6, 3);
    expect_texels(mip0, depths, kDepthWidth, "mip 0");
    expect_texels(mip1, reduced(depths, kDepthWidth, kColumns13To6, kRows7To3, false), 6, "mip 1");
}

// The GI chain's pyramid holds linear view depths, most of them beyond 1:
// the nearest of each footprint survives unclamped through every mip.
TEST_P(HzbPyramidTest, LinearDepthsBeyondOneReduceToTheNearestUnclamped) {
    std::vector<float> depths;
    for (float d : depth_image()) depths.push_back(d * 40.0f + 1.5f);  // 1.9 to 37.9
    gpu::Texture linear = make_texture(kDepthWidth, kDepthHeight, WGPUTextureFormat_R32Float,
                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    gpu::TextureRegion region;
    region.texture = linear;
    gpu::write_texture(queue(), region, gpu::bytes_of(std::span<const float>(depths)),
                       gpu::TexelLayout{0, kDepthWidth * 4, kDepthHeight}, gpu::Extent3D{kDepthWidth, kDepthHeight, 1});
    const HzbPyramid pyramid = build(kDepthWidth, kDepthHeight, kHzbCopyEntry, false, linear);
    const auto mip1 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 1, 6, 3);
    const auto mip3 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 3, 1, 1);
    const auto expected1 = reduced(depths, kDepthWidth, kColumns13To6, kRows7To3, false);
    expect_texels(mip1, expected1, 6, "mip 1");
    EXPECT_EQ(mip3[0], *std::min_element(depths.begin(), depths.end()));
    EXPECT_GT(mip3[0], 1.0f);
}

// The culler's pyramid of a 1282 x 722 viewport: 641 x 361 reduced into
// 320 x 180. Every source texel has a depth of its own pattern, exact in
// f32 (k / 128), with one far marker in the last column (640, 2) and one in
// the last row (0, 360), and one just outside the last footprints (637, 4)
// and (2, 357).
TEST_P(HzbPyramidTest, MaxReduceOfAnOddSourceReachesItsLastColumnAndRow) {
    constexpr std::uint32_t kSrcW = 641, kSrcH = 361, kDstW = 320, kDstH = 180;
    const auto pattern = [](std::uint32_t x, std::uint32_t y) -> float {
        if (x == 640 && y == 2) return 0.99f;
        if (x == 0 && y == 360) return 0.98f;
        if ((x == 637 && y == 4) || (x == 2 && y == 357)) return 0.97f;
        return static_cast<float>((7u * x + 13u * y) % 97u + 1u) / 128.0f;
    };
    const gpu::Texture depth = qv::testing::depth_texture_drawn(
        device(), queue(), kSrcW, kSrcH, "",
        "select(select(select(f32((7u * x + 13u * y) % 97u + 1u) / 128.0, 0.97, "
        "(x == 637u && y == 4u) || (x == 2u && y == 357u)), 0.98, x == 0u && y == 360u), 0.99, "
        "x == 640u && y == 2u)");
    const HzbPyramid pyramid = build(kDstW, kDstH, kHzbCopyMaxReduceEntry, true, depth);
    ASSERT_EQ(pyramid.mip_count(), 9u);
    const auto mip0 = qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 0, kDstW, kDstH);
    qv::testing::save_depth_png("hzb_max_reduce_641x361_mip0.png", mip0, kDstW, kDstH, 2);

    // Footprints written out by hand at the far edges; the interior ones
    // follow the proportional rule (g * 641 / 320 up to the ceiling of the
    // next bound).
    struct Edge {
        std::uint32_t out_x, out_y, x0, x1, y0, y1;
    };
    for (const Edge e : {Edge{319, 1, 638, 640, 2, 4}, Edge{0, 179, 0, 2, 358, 360}, Edge{319, 179, 638, 640, 358, 360},
                         Edge{318, 2, 637, 638, 4, 6}, Edge{1, 178, 2, 4, 356, 358}}) {
        float expected = 0.0f;
        for (std::uint32_t y = e.y0; y <= e.y1; ++y)
            for (std::uint32_t x = e.x0; x <= e.x1; ++x) expected = std::max(expected, pattern(x, y));
        EXPECT_EQ(mip0[e.out_y * kDstW + e.out_x], expected) << "output (" << e.out_x << ", " << e.out_y << ")";
    }
    // The markers land where the footprints say and nowhere else.
    EXPECT_EQ(mip0[1 * kDstW + 319], 0.99f);
    EXPECT_EQ(mip0[179 * kDstW + 0], 0.98f);
    EXPECT_EQ(mip0[2 * kDstW + 318], 0.97f);
    EXPECT_EQ(mip0[178 * kDstW + 1], 0.97f);
    EXPECT_NE(mip0[2 * kDstW + 319], 0.97f);
    EXPECT_NE(mip0[179 * kDstW + 1], 0.97f);
}

TEST_P(HzbPyramidTest, OneTexelPyramidHasOneMipHoldingTheFarthestDepth) {
    const std::vector<float> depths = {0.25f, 0.75f, 0.5f, 0.125f};
    const gpu::Texture depth = qv::testing::depth_texture_of(device(), queue(), 2, 2, depths);
    const HzbPyramid pyramid = build(1, 1, kHzbCopyMaxReduceEntry, true, depth);
    EXPECT_EQ(pyramid.mip_count(), 1u);
    EXPECT_EQ(qv::testing::read_r32_mip(device(), queue(), pyramid.texture(), 0, 1, 1), std::vector<float>{0.75f});
    const gpu::TextureFacts facts = gpu::texture_facts(pyramid.texture());
    EXPECT_EQ(facts.format, WGPUTextureFormat_R32Float);
    EXPECT_EQ(facts.size, (gpu::Extent3D{1, 1, 1}));
}

QV_GPU_TEST_ON_BACKENDS(HzbPyramidTest);

}  // namespace
}  // namespace qv::render::screen_space
