// Half-float colour read back on a real device: every kind of half (zero,
// subnormal, normal, infinity, NaN) comes back as exactly that float, the
// alpha half is dropped, and a failed readback says what was being read.
#include "gpu/readback/rgb_readback.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::readback {
namespace {

using gpu::testing::GpuTest;

class RgbReadbackTest : public GpuTest {
protected:
    // Both copy usages are needed: CopyDst for the upload that fills the texture and CopySrc for
    // the readback.
    gpu::resources::TrackedTexture texture(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height) {
        return gpu::resources::tracked_create_texture(
                   device(), gpu::texture_2d("rgb readback test texture", width, height, format,
                                             WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst))
            .value();
    }
};

// A half's bit pattern with the float of the same value. Every finite half is exactly
// representable as a float, so the conversion has no rounding to allow for.
struct KnownHalf {
    std::uint16_t bits;
    float value;
};

TEST_P(RgbReadbackTest, EveryKindOfHalfComesBackExactlyWithoutAlpha) {
    const float kInf = std::numeric_limits<float>::infinity();
    const KnownHalf halves[] = {
        {0x0000, 0.0f},
        {0x8000, -0.0f},
        {0x0001, std::ldexp(1.0f, -24)},          // the smallest subnormal
        {0x03FF, 1023.0f * std::ldexp(1.0f, -24)},  // the largest subnormal
        {0x3E00, 1.5f},
        {0xC100, -2.5f},
        {0x7BFF, 65504.0f},
        {0x7C00, kInf},
        {0xFC00, -kInf},
        {0x7E00, std::numeric_limits<float>::quiet_NaN()},
        {0x3555, 0.333251953125f},
    };
    constexpr std::uint32_t kSize = 4;
    // Texel i holds halves 3i, 3i + 1, 3i + 2 (cycling) and an alpha of 1.0.
    std::vector<std::uint8_t> bytes;
    std::vector<float> expected;
    for (std::uint32_t texel = 0; texel < kSize * kSize; ++texel) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            // The table has 11 entries and the 16 texels take 48 colour halves. As 11 and 3 share
            // no factor, each entry lands in each of the three channels at least once. Texel 3,
            // for example, takes entries 9, 10 and 0.
            const KnownHalf& h = halves[(texel * 3 + c) % std::size(halves)];
            // The alpha is the same 1.0 everywhere. If the reader kept it or stepped by three
            // halves instead of four, the values after it would no longer line up.
            const std::uint16_t bits = c == 3 ? std::uint16_t{0x3C00} : h.bits;
            // Low byte first, the order in which the texture data stores a half.
            bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
            if (c < 3) expected.push_back(h.value);
        }
    }
    const auto source = texture(WGPUTextureFormat_RGBA16Float, kSize, kSize);
    // The source rows are tight, 4 texels of 8 bytes making 32. A queue write does not need the
    // 256-byte row alignment that a copy into a buffer does.
    gpu::write_texture(queue(), {.texture = source.texture()}, bytes, {0, kSize * 8, kSize}, source.size());

    auto rgb = read_texture_rgba16_to_rgb_f32(device(), queue(), source, kSize, kSize);
    ASSERT_TRUE(rgb.ok()) << rgb.error().full_text();
    // One element per texel, each with three channels, hence the i / 3 and i % 3 below.
    ASSERT_EQ(rgb->size(), std::size_t{kSize} * kSize);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "texel " << i / 3 << " channel " << i % 3);
        const float got = (*rgb)[i / 3][i % 3];
        // NaN has many bit patterns and compares unequal to itself, so only being NaN is checked.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            // Bits, so that -0 is told from 0.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected[i])) << got;
        }
    }
}

TEST_P(RgbReadbackTest, AFailedReadbackNamesWhatWasRead) {
    const auto rgba8 = texture(WGPUTextureFormat_RGBA8Unorm, 2, 2);
    // The texture has 4-byte texels where the reader wants Rgba16Float. The outer error says what
    // was being read, and the reason stays in its cause, whose wording is left open here.
    auto rgb = read_texture_rgba16_to_rgb_f32(device(), queue(), rgba8, 2, 2);
    ASSERT_FALSE(rgb.ok());
    EXPECT_EQ(rgb.error().message(), "read RGBA16F texture");
    EXPECT_EQ(rgb.error().kind(), ErrorKind::Readback);
    ASSERT_NE(rgb.error().cause(), nullptr);
    EXPECT_FALSE(rgb.error().cause()->message().empty());
}

QV_GPU_TEST_ON_BACKENDS(RgbReadbackTest);

}  // namespace
}  // namespace qv::gpu::readback
