// The vector targets read back: padded rows stripped for widths on both
// sides of the 256-byte copy alignment, a cleared target, one pick texel,
// and what a mapping that fails or never answers becomes.
#include "render/vector/vector_readback.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "render/vector/vector_targets.hpp"
#include "vector_test_support.hpp"

namespace qv::render::vector::readback_test {
namespace {

using testing::VectorGpuTest;

struct RowCase {
    std::uint32_t width;
    std::uint32_t padded;  // bytes per staging row
};

class PaddedRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(PaddedRowTest, RoundsFourByteRowsUpTo256) {
    auto padded = padded_row_bytes(GetParam().width);
    ASSERT_TRUE(padded.ok());
    EXPECT_EQ(*padded, GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(Widths, PaddedRowTest,
                         ::testing::Values(RowCase{64, 256}, RowCase{65, 512}, RowCase{1, 256}, RowCase{128, 512}));

TEST(PaddedRows, RowsBeyond32BitsAreRefused) {
    const auto padded = padded_row_bytes(0x40000000u);
    ASSERT_FALSE(padded.ok());
    EXPECT_EQ(padded.error().kind(), ErrorKind::Readback);
}

TEST(MapWaitVerdict, AnswersBecomeTheCallersErrors) {
    EXPECT_TRUE(map_wait_verdict(gpu::MapOutcome{gpu::MapStatus::Success, {}, nullptr}, "x").ok());
    for (gpu::MapStatus failed : {gpu::MapStatus::Error, gpu::MapStatus::Aborted, gpu::MapStatus::CallbackCancelled,
                                  gpu::MapStatus::Unknown}) {
        const auto verdict = map_wait_verdict(gpu::MapOutcome{failed, "device text", nullptr}, "x");
        ASSERT_FALSE(verdict.ok());
        EXPECT_EQ(verdict.error().message(), "map_async error: BufferAsyncError");
        EXPECT_EQ(verdict.error().kind(), ErrorKind::Readback);
    }
    // No answer at all: the cancel message alone, without a prefix.
    const auto closed = map_wait_verdict(std::nullopt, "fill map cancelled");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message(), "fill map cancelled");
    EXPECT_EQ(closed.error().kind(), ErrorKind::Readback);
}

class VectorReadbackTest : public VectorGpuTest {
protected:
    // An r32uint texture holding y * 1000 + x at texel (x, y).
    gpu::Texture numbered_texture(std::uint32_t width, std::uint32_t height) {
        const gpu::Texture texture = make_texture(width, height, WGPUTextureFormat_R32Uint,
                                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
        std::vector<std::uint32_t> values(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) values[y * width + x] = y * 1000 + x;
        gpu::write_texture(queue(), {.texture = texture}, gpu::bytes_of(std::span<const std::uint32_t>(values)),
                           {.bytes_per_row = width * 4, .rows_per_image = height}, {width, height, 1});
        return texture;
    }
};

TEST_P(VectorReadbackTest, EveryRowComesBackWithoutItsPadding) {
    for (const std::uint32_t width : {1u, 64u, 65u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::uint32_t height = 3;
        const gpu::Texture texture = numbered_texture(width, height);
        const std::vector<std::uint32_t> values = read_u32(texture, width, height);
        ASSERT_EQ(values.size(), std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(values[y * width + x], y * 1000 + x) << x << "," << y;
        // The same texels as RGBA8 bytes: 4 bytes per texel, the padding gone.
        const std::vector<std::uint8_t> bytes = read_rgba(texture, width, height);
        ASSERT_EQ(bytes.size(), std::size_t{width} * height * 4);
        EXPECT_EQ(std::memcmp(bytes.data(), values.data(), bytes.size()), 0);
    }
}

TEST_P(VectorReadbackTest, AClearedColourTargetReadsBackAsZeros) {
    auto target = create_rgba_target(device(), "test.Cleared", 3, 2);
    ASSERT_TRUE(target.ok()) << target.error().display();
    // Dirty first, so zeros can only come from the clear.
    run_commands([&](const gpu::CommandEncoder& encoder) {
        render_pass(encoder, target->view, {0.5, 0.5, 0.5, 1}, nullptr, [](gpu::RenderPass&) {});
    });
    run_commands([&](const gpu::CommandEncoder& encoder) {
        render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [](gpu::RenderPass&) {});
    });
    EXPECT_EQ(read_rgba(target->texture.texture(), 3, 2), std::vector<std::uint8_t>(24, 0));
}

TEST_P(VectorReadbackTest, OnePickTexelAndTheWholeMapAgree) {
    const gpu::Texture texture = make_texture(8, 9, WGPUTextureFormat_R32Uint,
                                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
    std::vector<std::uint32_t> values(8 * 9, 0);
    values[7 * 8 + 5] = 42;
    gpu::write_texture(queue(), {.texture = texture}, gpu::bytes_of(std::span<const std::uint32_t>(values)),
                       {.bytes_per_row = 32, .rows_per_image = 9}, {8, 9, 1});
    auto one = read_single_u32_pixel(device(), queue(), texture, 5, 7);
    ASSERT_TRUE(one.ok()) << one.error().display();
    EXPECT_EQ(*one, 42u);
    auto other = read_single_u32_pixel(device(), queue(), texture, 7, 5);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(*other, 0u);
    EXPECT_EQ(read_u32(texture, 8, 9), values);
}

TEST_P(VectorReadbackTest, TheProcessTargetsCarryTheirFormatsAndUsages) {
    auto rgba = create_rgba_target(device(), "test.Rgba", 5, 4);
    auto pick = create_pick_target(device(), "test.Pick", 5, 4);
    ASSERT_TRUE(rgba.ok() && pick.ok());
    EXPECT_EQ(rgba->texture.format(), WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(rgba->texture.usage(),
              WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    EXPECT_EQ(pick->texture.format(), WGPUTextureFormat_R32Uint);
    EXPECT_EQ(pick->texture.usage(), WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment);
    EXPECT_EQ(rgba->texture.size(), (gpu::Extent3D{5, 4, 1}));
}

TEST_P(VectorReadbackTest, AMappingTheDeviceRefusesIsAFailedMapping) {
    // Without the map-read usage the device refuses the request.
    const gpu::Buffer buffer = make_buffer(256, WGPUBufferUsage_CopyDst | WGPUBufferUsage_Uniform);
    auto mapped = wait_for_buffer_map(device(), buffer, 0, 256, "never shown");
    ASSERT_FALSE(mapped.ok());
    EXPECT_EQ(mapped.error().message(), "map_async error: BufferAsyncError");
    reports_.take_errors();
}

TEST_P(VectorReadbackTest, AnOutputOfTheWrongLengthIsRefusedBeforeAnyCopy) {
    const gpu::Texture texture = numbered_texture(4, 4);
    std::vector<std::uint32_t> short_output(15);
    auto read = read_u32_texture_into(device(), queue(), texture, 4, 4, {"e", "b", "c"}, short_output);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidArgument);
}

TEST_P(VectorReadbackTest, AStagingSizeBeyond32BitsIsRefusedBeforeAnyGpuWork) {
    // 65536 texels make 256 KiB rows; 16385 of them exceed 4 GiB, which a
    // 32-bit product would wrap to 256 KiB.
    const gpu::Texture texture = numbered_texture(4, 4);
    auto read = read_rgba_texture_into(device(), queue(), texture, 65536, 16385, {"e", "b", "c"}, {});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().display(), "Readback error: readback of 65536 x 16385 texels exceeds a 32-bit staging size");
}

QV_GPU_TEST_ON_BACKENDS(VectorReadbackTest);

}  // namespace
}  // namespace qv::render::vector::readback_test
