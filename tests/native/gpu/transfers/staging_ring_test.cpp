// The staging ring on a real device: its allocation arithmetic, its
// statistics in the memory registry, and uploads through a ring far smaller
// than the data, checked texel by texel at their destinations.
#include "gpu/transfers/staging_ring.hpp"

#include <cstdint>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::transfers {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint64_t kKiB = 1024;

foundation::memory::MemoryMetrics registry_metrics() { return foundation::memory::ResourceRegistry::global().get_metrics(); }

class StagingRingTest : public GpuTest {
protected:
    StagingRing ring(std::uint32_t count, std::uint64_t size) {
        auto made = StagingRing::create(device(), queue(), count, size);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(made).value();
    }

    // A submission that reads nothing, for tests of the arithmetic alone.
    gpu::SubmissionIndex submit_nothing() {
        gpu::CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
        auto commands = gpu::finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok());
        return gpu::submit(queue(), {&*commands});
    }
};

struct Placement {
    std::uint32_t buffer;
    std::uint64_t offset;
    bool operator==(const Placement&) const = default;
};

std::optional<Placement> placed(const std::optional<StagingSlice>& slice) {
    if (!slice) return std::nullopt;
    return Placement{slice->buffer_index, slice->offset};
}

TEST_P(StagingRingTest, BumpsWithinABufferAndMovesOnWhenARequestNoLongerFits) {
    StagingRing r = ring(3, 8 * kKiB);
    EXPECT_EQ(registry_metrics().staging_ring_count, 3u);
    EXPECT_EQ(registry_metrics().staging_buffer_size, 8 * kKiB);
    EXPECT_EQ(registry_metrics().staging_bytes_in_flight, 0u);

    EXPECT_EQ(placed(r.allocate(3 * kKiB)), (Placement{0, 0}));
    EXPECT_EQ(placed(r.allocate(3 * kKiB)), (Placement{0, 3 * kKiB}));
    const auto third = r.allocate(3 * kKiB);
    EXPECT_EQ(placed(third), (Placement{1, 0}));
    EXPECT_EQ(third->buffer->get(), r.tracked_buffer(1).buffer().get());
    EXPECT_EQ(r.stats().bytes_in_flight, 9 * kKiB);
    EXPECT_EQ(registry_metrics().staging_bytes_in_flight, 9 * kKiB);

    // The rest of buffer 1 exactly, then a request of nothing at the end.
    EXPECT_EQ(placed(r.allocate(5 * kKiB)), (Placement{1, 3 * kKiB}));
    EXPECT_EQ(placed(r.allocate(0)), (Placement{1, 8 * kKiB}));
    EXPECT_EQ(r.stats().bytes_in_flight, 14 * kKiB);
    EXPECT_EQ(r.stats().current_buffer, 1u);
}

TEST_P(StagingRingTest, ARequestLargerThanABufferIsRefusedAndEmptiesTheNextBuffer) {
    StagingRing r = ring(3, 8 * kKiB);
    ASSERT_TRUE(r.allocate(2 * kKiB));
    EXPECT_EQ(r.allocate(9 * kKiB), std::nullopt);
    EXPECT_EQ(r.current_index(), 1u);
    EXPECT_EQ(r.stats().stall_count, 1u);
    EXPECT_EQ(registry_metrics().staging_buffer_stalls, 1u);
    EXPECT_EQ(placed(r.allocate(1 * kKiB)), (Placement{1, 0}));
}

TEST_P(StagingRingTest, ReusesTheFirstBufferOnceItsSlicesWereSubmitted) {
    StagingRing r = ring(3, 8 * kKiB);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(placed(r.allocate(6 * kKiB)), (Placement{i, 0}));
    // Buffer 0's slice has not been reported as submitted: it is not refilled.
    EXPECT_EQ(r.allocate(6 * kKiB), std::nullopt);
    EXPECT_EQ(r.stats().stall_count, 1u);
    EXPECT_EQ(r.current_index(), 2u);

    r.submitted(submit_nothing());
    EXPECT_EQ(placed(r.allocate(6 * kKiB)), (Placement{0, 0}));
    // Bytes in flight fall once the GPU reports the submission done.
    gpu::poll(device(), gpu::PollMode::UntilIdle);
    EXPECT_EQ(r.stats().bytes_in_flight, 6 * kKiB);
    EXPECT_EQ(registry_metrics().staging_bytes_in_flight, 6 * kKiB);
}

TEST_P(StagingRingTest, BuffersAreBookedAndDroppingTheRingClearsItsStatistics) {
    {
        StagingRing r = ring(2, 4 * kKiB);
        const auto entry = foundation::memory::AllocationLedger::global().entry(r.tracked_buffer(1).booking().id());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->label, "StagingRing_Buffer_1");
        EXPECT_EQ(entry->bytes, 4 * kKiB);
        EXPECT_FALSE(entry->host_visible);
        ASSERT_TRUE(r.allocate(5 * kKiB) == std::nullopt);
        ASSERT_TRUE(r.allocate(kKiB));
    }
    const auto m = registry_metrics();
    EXPECT_EQ(m.staging_bytes_in_flight, 0u);
    EXPECT_EQ(m.staging_ring_count, 0u);
    EXPECT_EQ(m.staging_buffer_size, 0u);
    EXPECT_EQ(m.staging_buffer_stalls, 0u);
}

TEST_P(StagingRingTest, ARingNeedsABuffer) {
    auto made = StagingRing::create(device(), queue(), 0, kKiB);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind(), ErrorKind::InvalidArgument);
}

// Rows of a 64-texel RGBA8 texture: 256 bytes, the copy row pitch, so every
// slice offset stays a multiple of 256.
constexpr std::uint32_t kRowTexels = 64;
constexpr std::uint32_t kRowBytes = kRowTexels * 4;

std::vector<std::uint8_t> row_pattern(std::uint32_t row) {
    std::vector<std::uint8_t> bytes(kRowBytes);
    for (std::uint32_t i = 0; i < kRowBytes; ++i) bytes[i] = static_cast<std::uint8_t>(row * 31 + i * 7 + 1);
    return bytes;
}

TEST_P(StagingRingTest, FramesOfUploadsThroughASmallRingReachEveryDestination) {
    // Two buffers of two rows each; every frame records six row uploads into
    // one encoder before submitting, so the ring wraps within frames (onto
    // copies not yet submitted) and between them (onto copies in flight).
    constexpr std::uint32_t kFrames = 4;
    constexpr std::uint32_t kRowsPerFrame = 6;
    constexpr std::uint32_t kRows = kFrames * kRowsPerFrame;
    StagingRing r = ring(2, 2 * kRowBytes);
    gpu::Texture target = make_texture(kRowTexels, kRows, WGPUTextureFormat_RGBA8Unorm,
                                       WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc);
    std::uint32_t staged = 0;
    std::uint32_t written_directly = 0;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        gpu::CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
        for (std::uint32_t k = 0; k < kRowsPerFrame; ++k) {
            const std::uint32_t row = frame * kRowsPerFrame + k;
            const std::vector<std::uint8_t> bytes = row_pattern(row);
            WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
            destination.texture = target.get();
            destination.origin = {0, row, 0};
            const WGPUExtent3D extent{kRowTexels, 1, 1};
            const auto slice = r.allocate(kRowBytes);
            if (!slice) {
                // What the ring's owner does when it refuses: write directly.
                WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
                layout.bytesPerRow = kRowBytes;
                layout.rowsPerImage = 1;
                a().wgpuQueueWriteTexture(queue().get(), &destination, bytes.data(), bytes.size(), &layout, &extent);
                ++written_directly;
                continue;
            }
            a().wgpuQueueWriteBuffer(queue().get(), slice->buffer->get(), slice->offset, bytes.data(), bytes.size());
            WGPUTexelCopyBufferInfo source = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
            source.buffer = slice->buffer->get();
            source.layout.offset = slice->offset;
            source.layout.bytesPerRow = kRowBytes;
            source.layout.rowsPerImage = 1;
            a().wgpuCommandEncoderCopyBufferToTexture(encoder.get(), &source, &destination, &extent);
            ++staged;
        }
        auto commands = gpu::finish_commands(device(), encoder);
        ASSERT_TRUE(commands.ok()) << commands.error().display();
        r.submitted(gpu::submit(queue(), {&*commands}));
    }
    // Both ways were taken, and every refusal was counted.
    EXPECT_GT(staged, kRows / 2);
    EXPECT_GT(written_directly, 0u);
    EXPECT_EQ(r.stats().stall_count, written_directly);

    auto texels = gpu::read_texture(device(), queue(), target, 4);
    ASSERT_TRUE(texels.ok()) << texels.error().display();
    for (std::uint32_t row = 0; row < kRows; ++row) {
        const std::vector<std::uint8_t> expected = row_pattern(row);
        const std::vector<std::uint8_t> got(texels->begin() + row * kRowBytes, texels->begin() + (row + 1) * kRowBytes);
        EXPECT_EQ(got, expected) << "row " << row;
    }
    // Everything submitted has finished: nothing is in flight any more.
    EXPECT_EQ(r.stats().bytes_in_flight, 0u);
}

QV_GPU_TEST_ON_BACKENDS(StagingRingTest);

}  // namespace
}  // namespace qv::gpu::transfers
