// A ring of GPU staging buffers for uploads. The caller writes its bytes
// into a slice through the queue and records a copy from the slice (into a
// texture, usually); slices are bump-allocated from the current buffer, and
// when a request no longer fits the ring moves on to the next buffer in turn
// and refills it from the start.
//
// A region must not be rewritten while a copy that reads it is still ahead
// of the GPU. So the owner reports each queue submission that may read
// slices (`submitted`); the ring books a fence for every buffer with slices
// handed out since the last report. Before it refills a buffer it waits for
// that buffer's fence, and it refuses to refill a buffer whose slices were
// handed out but not yet reported as submitted: their copies have not even
// reached the queue, and a queue write into the buffer now would land before
// them. A refused request returns nothing (the owner writes its data another
// way) and counts as a stall.
//
// The statistics are published into the process memory registry after every
// call: bytes in flight (handed out and not yet known to be finished by the
// GPU), stalls, the buffer count and size. Dropping the ring zeroes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::transfers {

namespace detail {
struct StagingRingShared;
}

// A slice of one staging buffer: copy from `buffer` at `offset`. Sizes and
// offsets are neither rounded nor aligned: a caller that needs aligned
// offsets requests aligned sizes.
struct StagingSlice {
    const gpu::Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint32_t buffer_index = 0;
};

struct StagingStats {
    std::uint64_t bytes_in_flight = 0;  // handed out, GPU not known to be done with them
    std::uint32_t current_buffer = 0;   // the buffer allocations come from
    std::uint64_t stall_count = 0;      // requests refused
    std::uint32_t buffer_count = 0;
    std::uint64_t buffer_size = 0;
};

class StagingRing {
public:
    // `buffer_count` buffers "StagingRing_Buffer_{i}" of `buffer_size` bytes
    // (copy source and destination), booked in the ledger. A ring without
    // buffers is refused (InvalidArgument); a buffer the ledger refuses
    // returns that error and no ring.
    static Result<StagingRing> create(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t buffer_count,
                                      std::uint64_t buffer_size);

    StagingRing(StagingRing&&) noexcept;
    StagingRing& operator=(StagingRing&&) = delete;
    StagingRing(const StagingRing&) = delete;
    StagingRing& operator=(const StagingRing&) = delete;
    ~StagingRing();

    // A slice of `size` bytes, or nothing when the request is larger than a
    // whole buffer (the ring still moves on to the next buffer, emptied) or
    // the next buffer still holds slices not yet reported as submitted (the
    // ring stays where it is). Moving on may block until the GPU has
    // finished the submissions that read the next buffer.
    std::optional<StagingSlice> allocate(std::uint64_t size);

    // Every slice handed out so far is read by work submitted up to and
    // including `submission` (as returned by gpu::submit). Books the fence
    // the ring waits for before refilling those buffers; bytes in flight
    // fall when the GPU reports that work done (during any device poll).
    void submitted(gpu::SubmissionIndex submission);

    StagingStats stats() const;
    void publish_stats() const;

    std::uint32_t current_index() const noexcept { return current_; }
    std::uint32_t buffer_count() const noexcept { return static_cast<std::uint32_t>(buffers_.size()); }
    const gpu::resources::TrackedBuffer& tracked_buffer(std::uint32_t index) const { return buffers_.at(index).buffer; }

private:
    struct StagingBuffer {
        gpu::resources::TrackedBuffer buffer;
        std::uint64_t fill_offset = 0;
        std::uint64_t size = 0;
        std::uint64_t unsubmitted_bytes = 0;  // handed out since the last `submitted`
    };
    using Shared = detail::StagingRingShared;

    StagingRing(gpu::Device device, std::vector<StagingBuffer> buffers, std::shared_ptr<Shared> shared);
    StagingSlice hand_out(std::uint32_t index, std::uint64_t size);
    void wait_for_fence(std::uint32_t index);
    void count_stall();

    gpu::Device device_;
    std::vector<StagingBuffer> buffers_;
    std::shared_ptr<Shared> shared_;  // fences and statistics, also reached by completion callbacks
    std::uint32_t current_ = 0;
};

}  // namespace qv::gpu::transfers
