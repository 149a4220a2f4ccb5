// The channel through which shaders report the pages they sampled. Shaders
// write the feedback stream (gpu/transfers/feedback_stream.hpp) into the storage
// buffer; the owner records a copy of it into the readback buffer and
// submits; the host then maps the copy and decodes it into distinct entries.
// An owner may start the mapping early without waiting; the blocking read
// completes and consumes such a mapping, or starts one of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/transfers/feedback_stream.hpp"

namespace qv::gpu::transfers {

class FeedbackBuffer {
public:
    // "FeedbackBuffer_GPU" (storage, copy source and destination) and
    // "FeedbackBuffer_Readback" (map-read, copy destination), 262152 bytes
    // each. A creation the ledger refuses returns its error; nothing remains.
    static Result<FeedbackBuffer> create(const gpu::Device& device, const FeedbackLayout& layout);

    FeedbackBuffer(FeedbackBuffer&& other) noexcept;
    FeedbackBuffer& operator=(FeedbackBuffer&&) = delete;
    FeedbackBuffer(const FeedbackBuffer&) = delete;
    FeedbackBuffer& operator=(const FeedbackBuffer&) = delete;
    ~FeedbackBuffer();

    const gpu::resources::TrackedBuffer& gpu_buffer() const noexcept { return gpu_buffer_; }
    const gpu::resources::TrackedBuffer& readback_buffer() const noexcept { return readback_buffer_; }
    const FeedbackLayout& layout() const noexcept { return layout_; }
    std::uint32_t slot_capacity() const noexcept { return kFeedbackSlotCapacity; }
    std::uint32_t last_overflow() const noexcept { return last_overflow_; }
    // A countdown an owner's test hook sets to make its per-frame poll
    // report "not ready"; the operations here leave it alone.
    std::atomic<std::uint32_t>& forced_not_ready_polls() noexcept { return forced_not_ready_polls_; }

    // Decodes a stream's bytes (true: bitmask, false: list) and keeps its
    // overflow word as last_overflow.
    std::vector<FeedbackEntry> parse_feedback_entries_with_encoding(std::span<const std::uint8_t> bytes, bool bitmask);

    // Starts mapping the readback buffer without waiting, unless a mapping
    // is already pending.
    void begin_readback_mapping(const gpu::Device& device);
    bool mapping_pending() const;

    // Waits for the pending mapping (or one started now) and the device's
    // submitted work, then decodes what the readback buffer holds: the last
    // copy the owner submitted. Readback errors: "Failed to map feedback
    // buffer: {:?}" with the mapping's status and message, "Failed to receive
    // feedback data: {}" when no answer comes. Either way the buffer is left
    // unmapped with no mapping pending.
    Result<std::vector<FeedbackEntry>> read_feedback_entries_blocking_with_encoding(const gpu::Device& device,
                                                                                   bool bitmask);

private:
    FeedbackBuffer(gpu::resources::TrackedBuffer gpu_buffer, gpu::resources::TrackedBuffer readback_buffer,
                   const FeedbackLayout& layout);

    gpu::resources::TrackedBuffer gpu_buffer_;
    gpu::resources::TrackedBuffer readback_buffer_;
    std::unique_ptr<std::mutex> pending_mutex_ = std::make_unique<std::mutex>();
    // The mapping request started early, or the device's refusal of it;
    // declared after the buffers, so it lets go of the readback buffer first.
    std::optional<Result<gpu::BufferMapping>> pending_map_;
    FeedbackLayout layout_;
    std::atomic<std::uint32_t> forced_not_ready_polls_{0};
    std::uint32_t last_overflow_ = 0;
};

}  // namespace qv::gpu::transfers
