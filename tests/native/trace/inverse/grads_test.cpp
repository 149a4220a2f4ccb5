// The gradient state buffers' sizes and the host side of their readbacks:
// the scalar block, the half-float beauty bytes, the row pitch, bilinear
// resampling and the staging buffer of a buffer readback.
#include "trace/inverse/grads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
namespace {

using testing::inverse_device;
using testing::inverse_queue;

// With one pixel, one slot and a 2 x 2 DEM, the terms of both size formulas stay small enough to
// check by hand: the vec4 buffer depends on pixels and slots, the word buffer on pixels and
// texels.
TEST(InverseBuffers, AOnePixelImageWithOneSlotAndATwoByTwoDemHasTheirSmallestSizes) {
    const std::vector<std::uint8_t> target{10, 20, 30, 255};
    // The capture brackets only the create call, so the labels and peaks checked below come from
    // it alone.
    foundation::memory::begin_ledger_capture();
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), 1, 1, 2, 2, 1, target);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    // An assert rather than an expect: it leaves the test before a failed result is dereferenced.
    ASSERT_TRUE(buffers.ok()) << buffers.error().full_text();
    EXPECT_EQ(buffers->v4_buf.size(), 48u);    // (1 + 1 + 1) slots of one vec4
    EXPECT_EQ(buffers->u32_buf.size(), 100u);  // 32 + 4 + 16 * 4
    EXPECT_EQ(buffers->pixel_count, 1u);
    EXPECT_EQ(buffers->texel_count, 4u);
    EXPECT_EQ(buffers->whist_slots, 1u);
    EXPECT_EQ(buffers->target_tex.format(), WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(buffers->target_tex.usage(), WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    for (const gpu::resources::TrackedBuffer* b : {&buffers->v4_buf, &buffers->u32_buf})
        EXPECT_EQ(b->usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
    // The ledger must agree with the buffers' own sizes. For the target texture only the presence
    // of its label is checked, not a byte count.
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-v4"), 48u);
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-u32"), 100u);
    EXPECT_EQ(report.peak_bytes_per_label.count("inv-target"), 1u);
}

TEST(InverseBuffers, ZeroSlotsAreSizedAsTheOneSlotTheKernelsUse) {
    // Zero slots go in, yet the size must be (1 + 1 + 1) * 16 = 48 as for one slot. Without that
    // minimum the formula would give 32 bytes.
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), 1, 1, 2, 2, 0,
                                          std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(buffers.ok());
    EXPECT_EQ(buffers->v4_buf.size(), 48u);  // the kernels' mean image sits after one slot
    EXPECT_EQ(buffers->whist_slots, 1u);
}

TEST(InverseBuffers, SizesFollowPixelsSlotsAndTexels) {
    // Pixels * (slots + 2) * 16 bytes: 256 * 10 * 16 = 40960.
    EXPECT_EQ(inverse_v4_bytes(16 * 16, 8), 256u * 10 * 16);
    // 16 bytes a texel, 4 a pixel and a fixed 32: 1024 + 1024 + 32 = 2080.
    EXPECT_EQ(inverse_u32_bytes(16 * 16, 8 * 8), 16u * 64 + 4 * 256 + 32);
    // Sizes past 64 bits are refused, never wrapped.
    EXPECT_EQ(inverse_v4_bytes(std::uint64_t{1} << 60, 8), std::nullopt);
    // 16 * 2^61 is 2^65, which wraps to 0 in 64 bits; an unchecked sum would come out as a
    // plausible 36 bytes.
    EXPECT_EQ(inverse_u32_bytes(1, std::uint64_t{1} << 61), std::nullopt);
}

TEST(InverseBuffers, ATargetOfTheWrongLengthIsRefusedBeforeAnythingIsMade) {
    foundation::memory::begin_ledger_capture();
    // A 2 x 2 target needs 16 bytes, so 15 is the nearest length that is too short.
    auto refused = InverseBuffers::create(inverse_device(), inverse_queue(), 2, 2, 2, 2, 1,
                                          std::vector<std::uint8_t>(15, 0));
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "inverse target image must hold 4*2*2 bytes, got 15");
    // An empty report shows that the length check precedes the labelled allocations, so a refusal
    // leaves nothing to release.
    EXPECT_TRUE(report.peak_bytes_per_label.empty());
}

TEST(InverseReadback, AFourByteReadUsesAFourByteStagingBufferAndReturnsTheBytes) {
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), 1, 1, 2, 2, 1,
                                          std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(buffers.ok());
    const std::uint32_t word = 0x3F800000u;
    // Byte offset 12 is word 3 of the buffer, and these bits are 1.0f.
    gpu::write_value(inverse_queue(), buffers->u32_buf.buffer(), word, 12);
    foundation::memory::begin_ledger_capture();
    // This reads word 0 only; the word written at byte 12 comes back in the larger read below.
    auto first = read_buffer(inverse_device(), inverse_queue(), buffers->u32_buf, 4);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_EQ(first->size(), 4u);
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-readback"), 4u);
    // Equal to the staging buffer's own 4 bytes, so no other host-visible memory was live beside
    // it during the read.
    EXPECT_EQ(report.peak_host_visible_bytes, 4u);
    EXPECT_EQ(report.live_host_visible_bytes, 0u);  // released right after the copy

    // The capture has already ended, so this second staging buffer does not enter the report
    // above.
    auto block = read_buffer(inverse_device(), inverse_queue(), buffers->u32_buf, kScalarBlockBytes);
    ASSERT_TRUE(block.ok());
    const std::array<float, 8> scalars = decode_scalars(*block);
    // Ties the index to the layout: the value was written at byte 12, so it is found here only if
    // kGradIntensity names word 3.
    EXPECT_EQ(scalars[kGradIntensity], 1.0f);
}

TEST(InverseReadback, AZeroByteReadReturnsNothingAndMakesNoStagingBuffer) {
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), 1, 1, 2, 2, 1,
                                          std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(buffers.ok());
    foundation::memory::begin_ledger_capture();
    // An empty read is a success with an empty vector, not an error.
    auto empty = read_buffer(inverse_device(), inverse_queue(), buffers->u32_buf, 0);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(empty.ok()) << empty.error().full_text();
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(report.peak_bytes_per_label.empty());
}

TEST(InverseReadback, CountsThatAreNotWholeWordsOrReachPastTheBufferAreRefused) {
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), 1, 1, 2, 2, 1,
                                          std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(buffers.ok());
    // The buffer holds 100 bytes. 6 fits but is not a multiple of 4; 104 is a multiple of 4 but
    // ends past the buffer, so one count tests one rule.
    for (const std::uint64_t count : {std::uint64_t{6}, std::uint64_t{104}}) {
        auto refused = read_buffer(inverse_device(), inverse_queue(), buffers->u32_buf, count);
        ASSERT_FALSE(refused.ok()) << count;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    }
}

TEST(DecodeScalars, ZeroBytesAreEightZerosAndAOneInWordThreeIsTheIntensityGradient) {
    std::vector<std::uint8_t> block(32, 0);
    EXPECT_EQ(decode_scalars(block), (std::array<float, 8>{}));
    // Bytes 12 to 15 are word 3; low byte first, they form 0x3F800000, which is 1.0f.
    block[12] = 0x00;
    block[13] = 0x00;
    block[14] = 0x80;
    block[15] = 0x3F;
    const std::array<float, 8> scalars = decode_scalars(block);
    EXPECT_EQ(scalars[3], 1.0f);
    // The other seven words must stay zero, which catches a decoder that shifts or smears a word.
    for (std::size_t k = 0; k < 8; ++k) {
        if (k != 3) {
            EXPECT_EQ(scalars[k], 0.0f) << k;
        }
    }
}

// WebGPU requires a 256-byte multiple as the row pitch of a texture-to-buffer copy. 32 pixels fill
// 256 bytes exactly and must not gain a further step; 33 need 264 and go up to 512.
TEST(BeautyRows, ThePaddedRowIsEightBytesAPixelRoundedUpTo256) {
    EXPECT_EQ(beauty_row_pitch(1), 256u);
    EXPECT_EQ(beauty_row_pitch(32), 256u);
    EXPECT_EQ(beauty_row_pitch(33), 512u);
}

struct HalfByte {
    std::uint16_t half;
    std::uint8_t byte;
};
// The byte rule is to clamp to 0..1, scale by 255, add 0.5 and drop the fraction. NaN has no place
// in that range and must give 0. 0x1C04 scales to just under 1, so it gives 1 only because of the
// added half.
const HalfByte kHalfBytes[] = {
    {0x3C00, 255},  // 1.0
    {0x3800, 128},  // 0.5: 127.5 + 0.5
    {0x1C04, 1},    // the half nearest 1/255
    {0x4000, 255},  // 2.0
    {0xBC00, 0},    // -1.0
    {0x7E00, 0},    // NaN
    {0x7C00, 255},  // +inf
    {0xFC00, 0},    // -inf
    {0x0000, 0},
    {0x8000, 0},    // -0.0
};

TEST(BeautyBytes, EveryChannelAlphaIncludedMapsByTheByteRule) {
    for (const HalfByte& c : kHalfBytes) {
        // The value in each channel of one pixel, then only in alpha.
        std::vector<std::uint8_t> halves;
        // Halves are stored low byte first, four to a pixel.
        for (int channel = 0; channel < 4; ++channel) {
            halves.push_back(static_cast<std::uint8_t>(c.half & 0xFF));
            halves.push_back(static_cast<std::uint8_t>(c.half >> 8));
        }
        EXPECT_EQ(beauty_bytes_from_halves(halves), (std::vector<std::uint8_t>(4, c.byte))) << std::hex << c.half;
        // Alpha is bytes 6 and 7. With the colours at zero, this shows that alpha is converted
        // like them rather than forced to 255, and that it does not leak into them.
        const std::vector<std::uint8_t> alpha_only{0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(c.half & 0xFF),
                                                   static_cast<std::uint8_t>(c.half >> 8)};
        EXPECT_EQ(beauty_bytes_from_halves(alpha_only), (std::vector<std::uint8_t>{0, 0, 0, c.byte})) << std::hex
                                                                                                      << c.half;
    }
}

TEST(Upsample3, TwoByTwoToFourByFourReadsEdgeTexelsAndQuarterWeights) {
    // Pixel centres are mapped: f = (k + 0.5) * 2 / 4 - 0.5, so column 0 gives -0.25. f keeps its
    // sign while the weight stops at 0, so the blend yields texel 0 and does not extrapolate.
    const UpsampleTap column0 = upsample_tap(0, 2, 4);
    EXPECT_EQ(column0.f, -0.25f);
    EXPECT_EQ(column0.i0, 0u);
    EXPECT_EQ(column0.i1, 1u);
    EXPECT_EQ(column0.w, 0.0f);
    const UpsampleTap column1 = upsample_tap(1, 2, 4);
    EXPECT_EQ(column1.f, 0.25f);
    EXPECT_EQ(column1.w, 0.25f);
    // Here f is 3.5 / 2 - 0.5 = 1.25, so the right neighbour would be texel 2, outside the grid.
    const UpsampleTap column3 = upsample_tap(3, 2, 4);
    EXPECT_EQ(column3.i0, 1u);
    EXPECT_EQ(column3.i1, 1u);  // the edge texel repeated

    // Channel c of texel (y, x) holds 100 y + 10 x + c.
    std::vector<float> grid;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) grid.push_back(100.0f * y + 10.0f * x + c);
    const std::vector<float> out = upsample3(grid, 2, 2, 4, 4);
    ASSERT_EQ(out.size(), 48u);
    // Row i, column k, channel c, with the three channels of a pixel adjacent.
    const auto at = [&](int i, int k, int c) { return out[3 * (4 * i + k) + c]; };
    EXPECT_EQ(at(0, 0, 0), 0.0f);
    // 0.25 * 10 + 2. The quarter weights and small whole numbers are exact in float, so these
    // checks need no tolerance.
    EXPECT_EQ(at(0, 1, 2), 4.5f);     // a quarter of the way to x = 1
    // Column 2 maps to 2.5 / 2 - 0.5 = 0.75, three quarters of the way to 10.
    EXPECT_EQ(at(0, 2, 0), 7.5f);
    EXPECT_EQ(at(1, 0, 1), 26.0f);    // a quarter of the way to y = 1
    EXPECT_EQ(at(3, 3, 2), 112.0f);   // the far corner
}

TEST(Upsample3, ResamplingToTheGridsOwnSizeReproducesIt) {
    std::vector<float> grid(3 * 5 * 3);
    // Signed, fractional values that differ between neighbours, so a wrong index or a slight blend
    // would show.
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k] = std::sin(0.7f * static_cast<float>(k)) * 3.0f;
    // Exact equality can be asked for because at equal sizes f is k itself and no neighbour is
    // mixed in.
    EXPECT_EQ(upsample3(grid, 5, 3, 5, 3), grid);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(upsample_tap(k, 5, 5).w, 0.0f) << k;
}

}  // namespace
}  // namespace qv::trace::inverse
