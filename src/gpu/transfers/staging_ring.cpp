#include "gpu/transfers/staging_ring.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "gpu/webgpu/buffers.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::gpu::transfers {

namespace detail {

// The fence tracker and the statistics, shared with the completion callbacks
// of submitted work. Their two locks are never held together.
struct StagingRingShared {
    gpu::Queue queue;

    std::mutex fence_mutex;
    // The newest fence booked for each buffer, and per fence its submission
    // and the bytes handed out before it was booked.
    std::unordered_map<std::uint32_t, std::uint64_t> buffer_fences;
    std::unordered_map<std::uint64_t, gpu::SubmissionIndex> fence_submissions;
    std::unordered_map<std::uint64_t, std::uint64_t> fence_bytes;
    std::uint64_t next_fence_id = 1;

    mutable std::mutex stats_mutex;
    StagingStats stats;
    bool ring_alive = true;

    // The registry stores happen under the statistics lock so that a late
    // completion cannot publish over the zeros a dropped ring left behind.
    void publish_locked() const {
        if (!ring_alive) return;
        foundation::memory::ResourceRegistry::global().set_staging_stats(stats.bytes_in_flight, stats.buffer_count,
                                                             stats.buffer_size, stats.stall_count);
    }

    template <class Change>
    void update_stats(Change&& change) {
        std::lock_guard lock(stats_mutex);
        change(stats);
        publish_locked();
    }

    // The GPU has finished the submission of this fence: forget it and take
    // its bytes out of flight. A fence finished twice (by a wait and by its
    // callback) counts once.
    void finish_fence(std::uint64_t fence) {
        std::uint64_t bytes = 0;
        {
            std::lock_guard lock(fence_mutex);
            const auto found = fence_bytes.find(fence);
            if (found == fence_bytes.end()) return;
            bytes = found->second;
            fence_bytes.erase(found);
            fence_submissions.erase(fence);
            std::erase_if(buffer_fences, [fence](const auto& entry) { return entry.second == fence; });
        }
        update_stats([bytes](StagingStats& s) { s.bytes_in_flight -= std::min(bytes, s.bytes_in_flight); });
    }
};

}  // namespace detail

Result<StagingRing> StagingRing::create(const gpu::Device& device, const gpu::Queue& queue,
                                        std::uint32_t buffer_count, std::uint64_t buffer_size) {
    if (buffer_count == 0) return unexpected(Error::invalid_argument("a staging ring needs at least one buffer"));
    std::vector<StagingBuffer> buffers;
    buffers.reserve(buffer_count);
    for (std::uint32_t i = 0; i < buffer_count; ++i) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device, {.label = "StagingRing_Buffer_" + std::to_string(i),
                     .size = buffer_size,
                     .usage = WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst});
        QV_TRY(buffer);
        buffers.push_back(StagingBuffer{std::move(buffer).value(), 0, buffer_size, 0});
    }
    auto shared = std::make_shared<Shared>();
    shared->queue = queue;
    shared->stats.buffer_count = buffer_count;
    shared->stats.buffer_size = buffer_size;
    StagingRing ring(device, std::move(buffers), std::move(shared));
    ring.publish_stats();
    return ring;
}

StagingRing::StagingRing(gpu::Device device, std::vector<StagingBuffer> buffers, std::shared_ptr<Shared> shared)
    : device_(std::move(device)), buffers_(std::move(buffers)), shared_(std::move(shared)) {}

StagingRing::StagingRing(StagingRing&& other) noexcept
    : device_(std::move(other.device_)),
      buffers_(std::move(other.buffers_)),
      shared_(std::move(other.shared_)),
      current_(other.current_) {}

StagingRing::~StagingRing() {
    if (!shared_) return;
    std::lock_guard lock(shared_->stats_mutex);
    shared_->ring_alive = false;
    foundation::memory::ResourceRegistry::global().set_staging_stats(0, 0, 0, 0);
}

StagingSlice StagingRing::hand_out(std::uint32_t index, std::uint64_t size) {
    StagingBuffer& b = buffers_[index];
    const std::uint64_t offset = b.fill_offset;
    b.fill_offset = offset + size;
    b.unsubmitted_bytes += size;
    shared_->update_stats([&](StagingStats& s) {
        s.bytes_in_flight += size;
        s.current_buffer = index;
    });
    return StagingSlice{&b.buffer.buffer(), offset, index};
}

void StagingRing::count_stall() {
    shared_->update_stats([](StagingStats& s) { ++s.stall_count; });
}

void StagingRing::wait_for_fence(std::uint32_t index) {
    std::optional<std::pair<std::uint64_t, gpu::SubmissionIndex>> pending;
    {
        std::lock_guard lock(shared_->fence_mutex);
        const auto fence = shared_->buffer_fences.find(index);
        if (fence != shared_->buffer_fences.end()) {
            const auto submission = shared_->fence_submissions.find(fence->second);
            if (submission != shared_->fence_submissions.end()) pending.emplace(fence->second, submission->second);
        }
    }
    // Waiting without the fence lock: the poll runs completion callbacks,
    // which take it.
    if (!pending) return;
    gpu::poll_until(device_, pending->second);
    shared_->finish_fence(pending->first);
}

std::optional<StagingSlice> StagingRing::allocate(std::uint64_t size) {
    const StagingBuffer& current = buffers_[current_];
    if (size <= current.size - current.fill_offset) return hand_out(current_, size);

    const auto next = static_cast<std::uint32_t>((current_ + 1) % buffers_.size());
    // Slices of the next buffer whose copies are not submitted yet: a queue
    // write into it now would land before those copies read it.
    if (buffers_[next].unsubmitted_bytes > 0) {
        count_stall();
        return std::nullopt;
    }
    wait_for_fence(next);
    buffers_[next].fill_offset = 0;
    current_ = next;
    shared_->update_stats([next](StagingStats& s) { s.current_buffer = next; });

    if (size > buffers_[next].size) {
        count_stall();
        return std::nullopt;
    }
    return hand_out(next, size);
}

void StagingRing::submitted(gpu::SubmissionIndex submission) {
    std::uint64_t bytes = 0;
    std::vector<std::uint32_t> covered;
    for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
        if (buffers_[i].unsubmitted_bytes == 0) continue;
        bytes += std::exchange(buffers_[i].unsubmitted_bytes, 0);
        covered.push_back(i);
    }
    if (covered.empty()) return;

    std::uint64_t fence = 0;
    {
        std::lock_guard lock(shared_->fence_mutex);
        fence = shared_->next_fence_id++;
        for (std::uint32_t i : covered) shared_->buffer_fences[i] = fence;
        shared_->fence_submissions[fence] = submission;
        shared_->fence_bytes[fence] = bytes;
    }
    // Called after the submission, so "all work submitted so far" includes
    // it. Any answer means the queue will not read the slices any more: the
    // work is done, or was given up with the device. The callback holds the
    // shared state, so a ring dropped first leaves nothing dangling.
    gpu::on_submitted_work_done(shared_->queue, [shared = shared_, fence](bool) { shared->finish_fence(fence); });
}

StagingStats StagingRing::stats() const {
    std::lock_guard lock(shared_->stats_mutex);
    return shared_->stats;
}

void StagingRing::publish_stats() const {
    std::lock_guard lock(shared_->stats_mutex);
    shared_->publish_locked();
}

}  // namespace qv::gpu::transfers
