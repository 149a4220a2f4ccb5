/*
 * Creates the two buffers of the feedback channel at the same size, starts host mappings of the
 * readback one and decodes what a finished mapping shows. The copy from the storage buffer is not
 * recorded here, so it has to be submitted before a mapping starts, whether by the early start or
 * by the blocking read. Both share the pending slot, guarded by its mutex: the early start fills
 * it, the read empties it and then waits without the lock.
 */
#include "gpu/transfers/feedback_buffer.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::gpu::transfers {

namespace {

// How long a read waits for an answer after the device reported all its
// work done; the callback normally has run by then.
constexpr std::chrono::seconds kFeedbackAnswerTimeout{10};

// A request the device refuses at once (a mapping already pending) comes
// back as that refusal, kept until a read reports it.
Result<gpu::BufferMapping> start_mapping(const gpu::Device& device, const gpu::resources::TrackedBuffer& buffer) {
    return gpu::BufferMapping::request(device, buffer.buffer(), gpu::MapMode::Read, 0, buffer.size());
}

Error map_failure(gpu::MapStatus status, const std::string& message) {
    return Error::readback("Failed to map feedback buffer: " + std::string(gpu::map_status_name(status)) + "(" +
                           foundation::util::debug_quote(message) + ")");
}

}  // namespace

Result<FeedbackBuffer> FeedbackBuffer::create(const gpu::Device& device, const FeedbackLayout& layout) {
    auto gpu_buffer = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("FeedbackBuffer_GPU", kFeedbackStreamBytes, WGPUBufferUsage_CopySrc));
    QV_TRY(gpu_buffer);
    auto readback =
        gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("FeedbackBuffer_Readback", kFeedbackStreamBytes));
    QV_TRY(readback);
    return FeedbackBuffer(std::move(gpu_buffer).value(), std::move(readback).value(), layout);
}

FeedbackBuffer::FeedbackBuffer(gpu::resources::TrackedBuffer gpu_buffer, gpu::resources::TrackedBuffer readback_buffer,
                               const FeedbackLayout& layout)
    : gpu_buffer_(std::move(gpu_buffer)), readback_buffer_(std::move(readback_buffer)), layout_(layout) {}

// Written out by hand because an atomic cannot be moved; its value is loaded and carried over. The
// mutex pointer moves along, so the moved-from object has none left and its mapping calls must not
// be used: they would dereference null.
FeedbackBuffer::FeedbackBuffer(FeedbackBuffer&& other) noexcept
    : gpu_buffer_(std::move(other.gpu_buffer_)),
      readback_buffer_(std::move(other.readback_buffer_)),
      pending_mutex_(std::move(other.pending_mutex_)),
      pending_map_(std::move(other.pending_map_)),
      layout_(other.layout_),
      forced_not_ready_polls_(other.forced_not_ready_polls_.load()),
      last_overflow_(other.last_overflow_) {}

FeedbackBuffer::~FeedbackBuffer() = default;

std::vector<FeedbackEntry> FeedbackBuffer::parse_feedback_entries_with_encoding(std::span<const std::uint8_t> bytes,
                                                                               bool bitmask) {
    DecodedFeedback decoded = decode_feedback_stream(bytes, layout_, bitmask, kFeedbackSlotCapacity);
    // A read that fails before decoding leaves the value of the previous parse here.
    last_overflow_ = decoded.overflow;
    return std::move(decoded.entries);
}

void FeedbackBuffer::begin_readback_mapping(const gpu::Device& device) {
    foundation::util::EngineLock lock(*pending_mutex_);
    if (!pending_map_) pending_map_.emplace(start_mapping(device, readback_buffer_));
}

bool FeedbackBuffer::mapping_pending() const {
    std::lock_guard lock(*pending_mutex_);
    // Also true for a request the device refused, since the slot holds the refusal until a read
    // takes it.
    return pending_map_.has_value();
}

Result<std::vector<FeedbackEntry>> FeedbackBuffer::read_feedback_entries_blocking_with_encoding(
    const gpu::Device& device, bool bitmask) {
    std::optional<Result<gpu::BufferMapping>> pending;
    {
        std::lock_guard lock(*pending_mutex_);
        // Moving out of an optional leaves it engaged, so the exchange is what frees the slot for
        // the next early start.
        pending = std::exchange(pending_map_, std::nullopt);
    }
    Result<gpu::BufferMapping> mapping = pending ? std::move(*pending) : start_mapping(device, readback_buffer_);
    // A request the device refused at once has its refusal for an answer.
    if (!mapping) return unexpected(map_failure(gpu::MapStatus::Error, mapping.error().message()));

    gpu::poll(device, gpu::PollMode::UntilIdle);
    const std::optional<gpu::MapOutcome> answer = mapping->wait(device, kFeedbackAnswerTimeout);
    if (!answer) {
        return unexpected(Error::readback("Failed to receive feedback data: no mapping answer arrived within " +
                                          std::to_string(kFeedbackAnswerTimeout.count()) + " s"));
    }
    if (answer->status != gpu::MapStatus::Success) return unexpected(map_failure(answer->status, answer->message));

    const std::span<const std::uint8_t> mapped = mapping->bytes();
    std::vector<FeedbackEntry> entries;
    if (!mapped.empty()) entries = parse_feedback_entries_with_encoding(mapped, bitmask);
    // Decoding comes first because the span points into the mapped range, while the entries are
    // values of their own. The release also runs for an empty range, so that error path too leaves
    // the buffer unmapped; the check after it looks only at the span's size, not at the memory.
    mapping->release();
    if (mapped.empty()) return unexpected(Error::readback("Failed to map feedback buffer: no mapped range"));
    return entries;
}

}  // namespace qv::gpu::transfers
