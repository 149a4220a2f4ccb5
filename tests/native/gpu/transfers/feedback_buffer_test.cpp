// The feedback buffer on a real device: a stream written on the GPU side,
// copied and submitted, read back by the blocking read in both encodings,
// with a mapping started early or not at all.
#include "gpu/transfers/feedback_buffer.hpp"

#include <algorithm>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "foundation/memory/ledger.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::transfers {
namespace {

using gpu::testing::GpuTest;

const FeedbackLayout kFeedbackLayout{4, 4, 2, 1};

std::vector<std::uint8_t> feedback_words(std::uint32_t count, std::uint32_t overflow,
                                         const std::vector<std::uint32_t>& payload) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&](std::uint32_t word) {
        for (unsigned b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    };
    put(count);
    put(overflow);
    for (std::uint32_t word : payload) put(word);
    return bytes;
}

std::vector<FeedbackEntry> in_order(std::vector<FeedbackEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const FeedbackEntry& a, const FeedbackEntry& b) {
        return std::tie(a.key, a.mip, a.y, a.x) < std::tie(b.key, b.mip, b.y, b.x);
    });
    return entries;
}

class FeedbackBufferTest : public GpuTest {
protected:
    FeedbackBuffer feedback() {
        auto made = FeedbackBuffer::create(device(), kFeedbackLayout);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(made).value();
    }

    // What a frame does: the shaders' words land in the cleared GPU buffer,
    // the owner copies them into the readback buffer and submits.
    void frame(const FeedbackBuffer& buffer, std::vector<std::uint8_t> words) {
        const auto& gpu_buffer = buffer.gpu_buffer().buffer();
        words.resize(kFeedbackStreamBytes, 0);
        a().wgpuQueueWriteBuffer(queue().get(), gpu_buffer.get(), 0, words.data(), words.size());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), gpu_buffer.get(), 0,
                                                     buffer.readback_buffer().buffer().get(), 0, kFeedbackStreamBytes);
        });
    }
};

TEST_P(FeedbackBufferTest, BuffersAreBookedUnderTheirLabels) {
    const FeedbackBuffer buffer = feedback();
    const auto& ledger = foundation::memory::AllocationLedger::global();
    const auto storage = ledger.entry(buffer.gpu_buffer().booking().id());
    const auto readback = ledger.entry(buffer.readback_buffer().booking().id());
    ASSERT_TRUE(storage && readback);
    EXPECT_EQ(storage->label, "FeedbackBuffer_GPU");
    EXPECT_EQ(readback->label, "FeedbackBuffer_Readback");
    EXPECT_EQ(storage->bytes, 262152u);
    EXPECT_TRUE(readback->host_visible);
    EXPECT_FALSE(storage->host_visible);
    EXPECT_EQ(buffer.slot_capacity(), 65536u);
}

TEST_P(FeedbackBufferTest, ABlockingReadDecodesTheLastSubmittedCopy) {
    FeedbackBuffer buffer = feedback();
    // Nothing copied yet: zeros, no entries in either encoding.
    for (bool bitmask : {false, true}) {
        auto empty = buffer.read_feedback_entries_blocking_with_encoding(device(), bitmask);
        ASSERT_TRUE(empty.ok()) << empty.error().display();
        EXPECT_TRUE(empty->empty());
    }

    frame(buffer, feedback_words(3, 12, {6, 38, 6, 9}));
    auto listed = buffer.read_feedback_entries_blocking_with_encoding(device(), false);
    ASSERT_TRUE(listed.ok()) << listed.error().display();
    EXPECT_EQ(in_order(*listed), (std::vector<FeedbackEntry>{{1, 1, 0, 1}, {1, 1, 0, 2}}));
    EXPECT_EQ(buffer.last_overflow(), 12u);

    frame(buffer, feedback_words(0, 0, {1, 2}));
    auto masked = buffer.read_feedback_entries_blocking_with_encoding(device(), true);
    ASSERT_TRUE(masked.ok()) << masked.error().display();
    EXPECT_EQ(in_order(*masked), (std::vector<FeedbackEntry>{{0, 0, 0, 1}, {1, 0, 0, 2}}));
    EXPECT_EQ(buffer.last_overflow(), 0u);
}

TEST_P(FeedbackBufferTest, AMappingStartedEarlyIsConsumedByTheRead) {
    FeedbackBuffer buffer = feedback();
    frame(buffer, feedback_words(1, 0, {6}));
    buffer.begin_readback_mapping(device());
    buffer.begin_readback_mapping(device());  // one mapping at a time
    EXPECT_TRUE(buffer.mapping_pending());
    auto entries = buffer.read_feedback_entries_blocking_with_encoding(device(), false);
    ASSERT_TRUE(entries.ok()) << entries.error().display();
    EXPECT_EQ(*entries, (std::vector<FeedbackEntry>{{1, 1, 0, 1}}));
    EXPECT_FALSE(buffer.mapping_pending());

    // The buffer was left unmapped: the next frame's copy and read work.
    frame(buffer, feedback_words(1, 0, {1}));
    auto next = buffer.read_feedback_entries_blocking_with_encoding(device(), false);
    ASSERT_TRUE(next.ok()) << next.error().display();
    EXPECT_EQ(*next, (std::vector<FeedbackEntry>{{0, 0, 0, 1}}));
}

TEST_P(FeedbackBufferTest, AFailedMappingIsReportedAndLeavesNothingPending) {
    FeedbackBuffer buffer = feedback();
    // Someone else has a mapping of the readback buffer pending: ours is
    // refused.
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = [](WGPUMapAsyncStatus, WGPUStringView, void*, void*) {};
    a().wgpuBufferMapAsync(buffer.readback_buffer().buffer().get(), WGPUMapMode_Read, 0, 8, callback);
    auto entries = buffer.read_feedback_entries_blocking_with_encoding(device(), false);
    ASSERT_FALSE(entries.ok());
    EXPECT_EQ(entries.error().kind(), ErrorKind::Readback);
    // The mapping error in its debug form: status, then the quoted text.
    EXPECT_EQ(entries.error().message().rfind("Failed to map feedback buffer: Error(\"", 0), 0u)
        << entries.error().message();
    EXPECT_FALSE(buffer.mapping_pending());
}

QV_GPU_TEST_ON_BACKENDS(FeedbackBufferTest);

}  // namespace
}  // namespace qv::gpu::transfers
