// The body of "offscreen.readback": it refuses without the colour target's
// compiled transition, and otherwise reads the target back as floats.
#include "gpu/render_graph/offscreen/readback_pass.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/render_graph/offscreen/forward_graph.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::gpu::render_graph::offscreen {
namespace {

using gpu::testing::GpuTest;

// The single descriptor byte only gets the forward pass accepted; an empty descriptor would be
// refused and leave no plan to run.
OffscreenForwardGraphInputs tiny_graph(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format) {
    OffscreenForwardGraphInputs in;
    in.width = width;
    in.height = height;
    in.color_format = format;
    in.forward_pipeline_descriptor = {1};
    return in;
}

TEST(OffscreenReadbackBody, RefusesAnEmptyBarrierListBeforeAnyGpuWork) {
    // No device at all: a body that touched the GPU could not return.
    const OffscreenColorTarget target{nullptr, 4, 4, WGPUTextureFormat_RGBA32Float};
    // The last argument is the empty barrier list. The null texture in the target is never
    // reached, since the list is checked first.
    auto read = read_offscreen_color(gpu::Device{}, gpu::Queue{}, target, {});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::Render);
    EXPECT_EQ(read.error().message(), "offscreen readback lost its compiled color transition");
}

// The new plan still expects "offscreen.forward", so the readback is turned away by the order
// check before it can use the null device or texture.
TEST(OffscreenReadbackBody, RunsOnlyAsTheNextCompiledPass) {
    auto graph = build_offscreen_forward_graph(tiny_graph(2, 2, WGPUTextureFormat_RGBA32Float));
    ASSERT_TRUE(graph.ok());
    const OffscreenColorTarget target{nullptr, 2, 2, WGPUTextureFormat_RGBA32Float};
    auto early = execute_offscreen_readback(graph->plan, gpu::Device{}, gpu::Queue{}, target);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message(),
              "renderer pass order mismatch: expected \"offscreen.forward\", got \"offscreen.readback\"");
}

class OffscreenReadbackTest : public GpuTest {};

// A 5 x 3 target whose texel (x, y) holds (x, y, x + 10 y, 0.5), written
// row by row in place of a drawing forward pass; the readback must give the
// same values, top row first.
TEST_P(OffscreenReadbackTest, ReadsTheColourTargetBackAfterTheForwardPass) {
    // Unequal sides and a different value in each texel expose swapped axes or shifted rows.
    constexpr std::uint32_t kWidth = 5, kHeight = 3;
    for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA32Float, WGPUTextureFormat_RGBA16Float}) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        const bool half = format == WGPUTextureFormat_RGBA16Float;
        // CopyDst lets the test fill the texture, and CopySrc lets the readback copy from it. No
        // attachment usage is needed, because nothing is drawn.
        auto texture = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("offscreen readback test colour", kWidth, kHeight, format,
                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst));
        ASSERT_TRUE(texture.ok()) << texture.error().full_text();
        // Row by row, four floats a texel. The values are small whole numbers up to 24 and 0.5,
        // which half floats hold exactly, so one list serves both formats with no tolerance.
        std::vector<float> expected;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                expected.insert(expected.end(), {float(x), float(y), float(x + 10 * y), 0.5f});
        std::vector<std::uint8_t> bytes;
        for (float v : expected) {
            if (half) {
                const std::uint16_t h = foundation::util::float_to_half(v);
                // Low byte first: 0.5 as a half is 0x3800 and is stored as 0x00, 0x38.
                bytes.insert(bytes.end(), {std::uint8_t(h & 0xFF), std::uint8_t(h >> 8)});
            } else {
                std::uint8_t word[4];
                std::memcpy(word, &v, 4);
                bytes.insert(bytes.end(), word, word + 4);
            }
        }
        // Tightly packed rows: 5 x 8 = 40 bytes for half floats, 5 x 16 = 80 for full ones. A
        // queue write takes such rows as they are, while a texture-to-buffer copy needs rows
        // aligned to 256 bytes, so the readback has to drop that padding to match the expected
        // list.
        const std::uint32_t row = kWidth * (half ? 8 : 16);
        gpu::write_texture(queue(), {.texture = texture->texture()}, bytes, {0, row, kHeight}, texture->size());

        auto graph = build_offscreen_forward_graph(tiny_graph(kWidth, kHeight, format));
        ASSERT_TRUE(graph.ok());
        // Stands in for running the forward pass. It moves the plan's cursor on, without which the
        // readback would be refused as out of order.
        ASSERT_TRUE(graph->plan.advance("offscreen.forward").ok());
        // Taken after the texture exists, so that a later difference can come only from what the
        // readback itself books and releases.
        const auto staging_before = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
        auto read = execute_offscreen_readback(graph->plan, device(), queue(),
                                               {&*texture, kWidth, kHeight, format});
        ASSERT_TRUE(read.ok()) << read.error().full_text();
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, staging_before)
            << "the staging buffer leaves the books";
        // Finishing succeeds only if the readback also moved the cursor, which makes both passes
        // count as done.
        EXPECT_TRUE(std::move(graph->plan).finish().ok());
    }
}

// TEST_P bodies run only once their suite is instantiated, which this line does for the backends.
QV_GPU_TEST_ON_BACKENDS(OffscreenReadbackTest);

}  // namespace
}  // namespace qv::gpu::render_graph::offscreen
