// The debug pattern through the whole stack: shader, pipeline, tracked
// target, render pass, readback; every pixel is known in advance.
#include "render/frames/debug_pattern.hpp"

#include <cmath>

#include "support/frame_fixture.hpp"
#include "gpu/webgpu/device.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/readback/texture_readback.hpp"

namespace qv::render::frames {
namespace {

using testing::FrameTest;

// The sRGB encoding of a linear value, as the target stores it.
int srgb_code(double linear) {
    const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255.0));
}

class DebugPatternTest : public FrameTest {};

TEST_P(DebugPatternTest, EveryPixelHoldsItsPosition) {
    auto rendered = render_debug_pattern(device(), queue(), 300, 2);
    ASSERT_TRUE(rendered.ok()) << rendered.error().full_text();
    const Frame& frame = *rendered;
    EXPECT_EQ(frame.repr(), "Frame(width=300, height=2, format=Rgba8UnormSrgb)");
    auto pixels = frame.to_rgba8(false);
    ASSERT_TRUE(pixels.ok()) << pixels.error().full_text();
    ASSERT_EQ(pixels->size(), 300u * 2 * 4);
    auto at = [&](int x, int y, int c) { return static_cast<int>((*pixels)[(y * 300 + x) * 4 + c]); };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 300; ++x) {
            // Allow one code for the GPU's own sRGB rounding.
            ASSERT_NEAR(at(x, y, 0), srgb_code((x % 256) / 255.0), 1) << x << "," << y;
            ASSERT_NEAR(at(x, y, 1), srgb_code(y / 255.0), 1) << x << "," << y;
            ASSERT_EQ(at(x, y, 2), 137) << x << "," << y;
            ASSERT_EQ(at(x, y, 3), 255) << x << "," << y;
        }
    }
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(0, 0, c), at(256, 0, c)) << "the pattern repeats every 256 pixels";
    EXPECT_EQ(at(255, 0, 0), 255);
}

TEST_P(DebugPatternTest, RefusesAZeroSizeAndSizesTheDeviceCannotHold) {
    const foundation::memory::MemoryMetrics before = foundation::memory::ResourceRegistry::global().get_metrics();
    for (auto [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        auto refused = render_debug_pattern(device(), queue(), w, h);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().full_text(), "pattern size must be positive");
    }
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().texture_count, before.texture_count);

    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    auto too_wide = render_debug_pattern(device(), queue(), limits->max_texture_dimension_2d + 1, 1);
    ASSERT_FALSE(too_wide.ok());
    EXPECT_FALSE(too_wide.error().full_text().empty());
    // The refused texture left the ledger with the failed call.
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().texture_count, before.texture_count);
}

QV_GPU_TEST_ON_BACKENDS(DebugPatternTest);

}  // namespace
}  // namespace qv::render::frames
