// The hybrid tracer's readbacks on a real device: buffers come back whole,
// texture rows come back without their copy padding (and as the raw staging
// bytes when no padding is needed), a terrain source without copy-source
// usage is refused before a staging buffer exists, and every staging buffer
// is given back.
#include "trace/hybrid/readbacks.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::trace::hybrid {
namespace {

using gpu::testing::GpuTest;

// A copy of the global counters. Tests take one before a readback and compare it afterwards, so a
// staging buffer that was not given back shows up as a difference.
foundation::memory::MemoryMetrics readback_metrics() { return foundation::memory::ResourceRegistry::global().get_metrics(); }

// Test bytes that expose shifted or swapped data. The factor 13 is odd, so 256 bytes in a row all
// differ, and i / 256 shifts each further block by one: byte 0 is 1, byte 1 is 14 and byte 256 is
// 2, so rows of 256 bytes differ too.
std::vector<std::uint8_t> pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256 + 1);
    return bytes;
}

class HybridReadbackTest : public GpuTest {
protected:
    // The usage is left to the caller so that a test can withhold the copy-source flag.
    gpu::resources::TrackedBuffer source_buffer(const std::vector<std::uint8_t>& contents, WGPUBufferUsage usage) {
        auto made = gpu::resources::tracked_create_buffer_init(device(), {"hybrid readback test source", contents, usage});
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    }

    // An Rgba16Float texture (8 bytes per texel) filled with tight rows.
    gpu::resources::TrackedTexture half_texture(std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::uint8_t>& rows) {
        auto made = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("hybrid readback test texture", width, height, WGPUTextureFormat_RGBA16Float,
                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst));
        EXPECT_TRUE(made.ok());
        // The rows are uploaded without padding. Queue writes do not need the 256-byte row
        // alignment that copies from a texture to a buffer do.
        gpu::write_texture(queue(), {.texture = made->texture()}, rows, {0, width * 8, height}, made->size());
        return std::move(made).value();
    }
};

TEST_P(HybridReadbackTest, BuffersComeBackWholeFromEveryMember) {
    const std::vector<std::uint8_t> contents = pattern(44);
    const auto source = source_buffer(contents, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    // Taken after the source buffer exists, so the source is part of the baseline and only staging
    // buffers can change the counts.
    const foundation::memory::MemoryMetrics before = readback_metrics();
    // The three functions share one signature, so a single loop holds them to the same behaviour.
    for (auto* read : {&render_fused::read_buffer, &render_terrain::read_buffer, &voduza_reference::read_buffer}) {
        auto bytes = read(device(), queue(), source, 44);
        ASSERT_TRUE(bytes.ok()) << bytes.error().full_text();
        EXPECT_EQ(*bytes, contents);
    }
    // Asking for fewer bytes than the buffer holds returns just its start.
    auto prefix = render_fused::read_buffer(device(), queue(), source, 8);
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(*prefix, std::vector<std::uint8_t>(contents.begin(), contents.begin() + 8));
    EXPECT_EQ(readback_metrics().buffer_count, before.buffer_count);
    EXPECT_EQ(readback_metrics().host_visible_bytes, before.host_visible_bytes);
}

TEST_P(HybridReadbackTest, TextureRowsLoseTheirPadding) {
    // Width 3 at 8 bytes: 24-byte rows padded to 256 in the copy.
    const std::vector<std::uint8_t> narrow = pattern(3 * 8 * 5);
    const auto small = half_texture(3, 5, narrow);
    const foundation::memory::MemoryMetrics before = readback_metrics();
    for (auto* read : {&render_fused::read_texture, &render_terrain::read_texture_pixels}) {
        auto rows = read(device(), queue(), small, 3, 5, 8);
        ASSERT_TRUE(rows.ok()) << rows.error().full_text();
        EXPECT_EQ(*rows, narrow);
    }
    // Five rows of 256 bytes make 1280, although only 120 bytes come back. The peak shows that the
    // padded size was really taken from the host-visible budget, and the next line that the buffer
    // was released.
    EXPECT_GE(readback_metrics().peak_host_visible_bytes, before.host_visible_bytes + 256 * 5);
    EXPECT_EQ(readback_metrics().buffer_count, before.buffer_count);

    // Width 32 at 8 bytes is already 256 bytes a row: the staging bytes as
    // they are.
    const std::vector<std::uint8_t> wide = pattern(32 * 8 * 2);
    const auto exact = half_texture(32, 2, wide);
    auto rows = render_fused::read_texture(device(), queue(), exact, 32, 2, 8);
    ASSERT_TRUE(rows.ok()) << rows.error().full_text();
    EXPECT_EQ(*rows, wide);

    // The top-left part of a larger texture.
    auto corner = render_terrain::read_texture_pixels(device(), queue(), exact, 2, 1, 8);
    ASSERT_TRUE(corner.ok());
    // Two texels of 8 bytes from the first row: the size of the requested rectangle, not of the
    // texture, decides how much comes back.
    EXPECT_EQ(*corner, std::vector<std::uint8_t>(wide.begin(), wide.begin() + 16));
}

TEST_P(HybridReadbackTest, ATerrainSourceWithoutCopySourceIsRefusedBeforeStaging) {
    // The buffer is large enough for the 16 bytes requested, so the missing usage flag is the only
    // reason for a refusal.
    const auto storage_only = source_buffer(pattern(16), WGPUBufferUsage_Storage);
    const foundation::memory::MemoryMetrics before = readback_metrics();
    auto refused = render_terrain::read_buffer(device(), queue(), storage_only, 16);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message(), "terrain PT readback source buffer requires COPY_SRC usage");
    // The peak covers a staging buffer that was created and released again, which the count on the
    // next line would not show.
    EXPECT_EQ(readback_metrics().peak_host_visible_bytes, before.peak_host_visible_bytes);
    EXPECT_EQ(readback_metrics().buffer_count, before.buffer_count);
}

TEST_P(HybridReadbackTest, ARowBeyondThirtyTwoBitsIsRefusedBeforeStaging) {
    const auto small = half_texture(1, 1, pattern(8));
    const foundation::memory::MemoryMetrics before = readback_metrics();
    // At 8 bytes per texel the first width needs exactly 2^32 bytes a row, one more than 32 bits
    // can hold, and would wrap to 0. The second would wrap to 0xFFFFFFF8. Both must be refused for
    // the row size, although they also exceed the 1 x 1 texture.
    for (const std::uint32_t width : {0x20000000u, 0xFFFFFFFFu}) {
        auto refused = render_fused::read_texture(device(), queue(), small, width, 1, 8);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "Readback error: Padded texture row exceeds u32");
    }
    EXPECT_EQ(readback_metrics().peak_host_visible_bytes, before.peak_host_visible_bytes);
    EXPECT_EQ(readback_metrics().buffer_count, before.buffer_count);
    // A rectangle past the texture is an error value, not a device fault.
    auto outside = render_terrain::read_texture_pixels(device(), queue(), small, 2, 1, 8);
    EXPECT_FALSE(outside.ok());
}

TEST_P(HybridReadbackTest, AStagingRefusalIsReturnedUnchanged) {
    const auto source = source_buffer(pattern(64), WGPUBufferUsage_CopySrc);
    const foundation::memory::MemoryMetrics now = readback_metrics();
    // Leaves 32 bytes of the host-visible limit free, too few for the 64-byte staging buffer. The
    // usage must be read directly before this, or the remainder would be off.
    auto hog = foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - now.host_visible_bytes - 32,
                                               "hybrid.readback.test.hog");
    ASSERT_TRUE(hog.ok()) << hog.error().display();
    auto refused = render_fused::read_buffer(device(), queue(), source, 64);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    // The error has to name the staging buffer that did not fit, which shows that the allocator's
    // own message came through.
    EXPECT_NE(refused.error().message().find("'hybrid-pt-fused-buf-readback'"), std::string::npos)
        << refused.error().message();
}

TEST_P(HybridReadbackTest, PlanesComeBackInOrderThroughOneStagingBuffer) {
    // Two planes hold 20 bytes and one 16, while 16 are read from each. This checks that a longer
    // plane is cut to the requested size and that the last 4 bytes of one do not slip in before
    // the next.
    const std::vector<std::uint8_t> a = pattern(20), b(20, 0xAB), c(16, 0x5C);
    const auto first = source_buffer(a, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    const auto second = source_buffer(b, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    const auto third = source_buffer(c, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    // The output follows the order of this array. The three contents differ, so a swap would be
    // noticed.
    const gpu::resources::TrackedBuffer* planes[] = {&first, &second, &third};
    const foundation::memory::MemoryMetrics before = readback_metrics();
    auto bytes = fused_reference::read_planes(device(), queue(), planes, 16);
    ASSERT_TRUE(bytes.ok()) << bytes.error().full_text();
    std::vector<std::uint8_t> expected(a.begin(), a.begin() + 16);
    expected.insert(expected.end(), b.begin(), b.begin() + 16);
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(*bytes, expected);
    // Three planes of 16 bytes make 48. The peak must rise by all of them at once, which reading
    // one plane after another through a 16-byte buffer would not require.
    EXPECT_GE(readback_metrics().peak_host_visible_bytes, before.host_visible_bytes + 48);
    EXPECT_EQ(readback_metrics().buffer_count, before.buffer_count);
    EXPECT_EQ(readback_metrics().host_visible_bytes, before.host_visible_bytes);
}

TEST_P(HybridReadbackTest, APlaneStagingRefusalIsReturnedUnchanged) {
    const auto source = source_buffer(pattern(64), WGPUBufferUsage_CopySrc);
    const gpu::resources::TrackedBuffer* planes[] = {&source, &source};
    const foundation::memory::MemoryMetrics now = readback_metrics();
    // Leaves 100 bytes free: one plane of 64 would fit, but the 128 bytes for both do not. The
    // refusal therefore also shows that the planes are staged together.
    auto hog = foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - now.host_visible_bytes - 100,
                                               "hybrid.readback.test.hog");
    ASSERT_TRUE(hog.ok()) << hog.error().display();
    auto refused = fused_reference::read_planes(device(), queue(), planes, 64);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_NE(refused.error().message().find("'fused-reference-readback'"), std::string::npos)
        << refused.error().message();
}

QV_GPU_TEST_ON_BACKENDS(HybridReadbackTest);

}  // namespace
}  // namespace qv::trace::hybrid
