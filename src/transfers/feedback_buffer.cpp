/*
 * Reads a feedback stream back from the GPU and decodes it into entries. A storage buffer takes
 * the shader side and a second, mappable buffer of the same size serves the CPU side. A mapping
 * can be started early with begin_readback_mapping or by the blocking read itself, which waits for
 * the answer, decodes the mapped bytes and unmaps. The answer travels through a FeedbackMapping
 * shared by the reader and the callback. Copies into the readback buffer must be submitted before
 * the mapping starts, because WebGPU rejects a submit that uses a mapped or pending buffer.
 */
#include "transfers/feedback_buffer.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "util/debug_text.hpp"

namespace qv::transfers {

namespace detail {

// One mapping request of the readback buffer: the slot its completion
// callback fills once, from whatever thread the GPU layer answers on.
struct FeedbackMapping {
    struct Answer {
        WGPUMapAsyncStatus status;
        std::string message;
    };
    std::mutex mutex;
    std::optional<Answer> answer;

    // Runs on the callback's side; the lock pairs with the one in take, so a reader sees either no
    // answer or a complete one.
    void deliver(Answer value) {
        std::lock_guard lock(mutex);
        answer = std::move(value);
    }
    // Hands the answer out once: the exchange leaves the slot empty, so a second call returns
    // nothing unless another answer was delivered.
    std::optional<Answer> take() {
        std::lock_guard lock(mutex);
        return std::exchange(answer, std::nullopt);
    }
};

}  // namespace detail

namespace {

using detail::FeedbackMapping;

// How long a read waits for an answer after the device reported all its
// work done; the callback normally has run by then.
constexpr std::chrono::seconds kFeedbackAnswerTimeout{10};

void on_feedback_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
    // Takes back ownership of the heap-allocated shared_ptr made in start_mapping, so this
    // reference is released on return, whatever the status. The message is turned into an owned
    // string because the view need not outlive the callback.
    std::unique_ptr<std::shared_ptr<FeedbackMapping>> mapping(static_cast<std::shared_ptr<FeedbackMapping>*>(userdata1));
    (*mapping)->deliver({status, gpu::to_string(message)});
}

const char* map_status_name(WGPUMapAsyncStatus status) noexcept {
    switch (status) {
        case WGPUMapAsyncStatus_Success: return "Success";
        case WGPUMapAsyncStatus_CallbackCancelled: return "CallbackCancelled";
        case WGPUMapAsyncStatus_Error: return "Error";
        case WGPUMapAsyncStatus_Aborted: return "Aborted";
        default: return "Unknown";
    }
}

std::shared_ptr<FeedbackMapping> start_mapping(const gpu::Device& device, const resources::TrackedBuffer& buffer) {
    auto mapping = std::make_shared<FeedbackMapping>();
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    // Spontaneous mode lets the callback run at any time and on any thread, not just inside a
    // poll, hence the mutex in FeedbackMapping.
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_feedback_mapped;
    // The callback owns its own reference, so the slot stays alive even if the reader times out or
    // the FeedbackBuffer is destroyed before the answer comes.
    callback.userdata1 = new std::shared_ptr<FeedbackMapping>(mapping);
    // A refused request (a mapping already pending, a lost device) is
    // answered through the callback with its status; the scope keeps it from
    // also reaching the device's uncaptured-error handler.
    gpu::ValidationScope scope(device);
    gpu::loaded_api().wgpuBufferMapAsync(buffer.buffer().get(), WGPUMapMode_Read, 0, buffer.size(), callback);
    (void)scope.close();
    return mapping;
}

}  // namespace

Result<FeedbackBuffer> FeedbackBuffer::create(const gpu::Device& device, const FeedbackLayout& layout) {
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("FeedbackBuffer_GPU");
    descriptor.size = kFeedbackStreamBytes;
    descriptor.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
    descriptor.mappedAtCreation = WGPU_FALSE;
    auto gpu_buffer = resources::tracked_create_buffer(device, descriptor);
    QV_TRY(gpu_buffer);

    descriptor.label = gpu::to_wgpu("FeedbackBuffer_Readback");
    // WebGPU allows MapRead together with CopyDst only, so the storage buffer cannot be mapped
    // directly and this second one is needed. The size carries over from the first descriptor,
    // which lets the whole stream be copied.
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    auto readback = resources::tracked_create_buffer(device, descriptor);
    QV_TRY(readback);
    return FeedbackBuffer(std::move(gpu_buffer).value(), std::move(readback).value(), layout);
}

FeedbackBuffer::FeedbackBuffer(resources::TrackedBuffer gpu_buffer, resources::TrackedBuffer readback_buffer,
                               const FeedbackLayout& layout)
    : gpu_buffer_(std::move(gpu_buffer)), readback_buffer_(std::move(readback_buffer)), layout_(layout) {}

// An atomic cannot be moved, so the poll counter is loaded and its value stored in a new one. A
// pending mapping moves along with the buffer it belongs to.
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
    // Overwritten by each parse, so it describes the latest stream only and does not accumulate.
    last_overflow_ = decoded.overflow;
    return std::move(decoded.entries);
}

void FeedbackBuffer::begin_readback_mapping(const gpu::Device& device) {
    std::lock_guard lock(*pending_mutex_);
    // While a mapping is pending, further calls do nothing, which avoids a second request on a
    // buffer that already has one.
    if (!pending_map_) pending_map_ = start_mapping(device, readback_buffer_);
}

bool FeedbackBuffer::mapping_pending() const {
    std::lock_guard lock(*pending_mutex_);
    // Stays true after the answer has arrived, until a blocking read takes the mapping.
    return pending_map_ != nullptr;
}

Result<std::vector<FeedbackEntry>> FeedbackBuffer::read_feedback_entries_blocking_with_encoding(
    const gpu::Device& device, bool bitmask) {
    std::shared_ptr<FeedbackMapping> mapping;
    {
        std::lock_guard lock(*pending_mutex_);
        // Moving the pointer out leaves pending_map_ null, so this read alone consumes the
        // mapping. The lock ends here, so the long wait below does not block mapping_pending or
        // begin_readback_mapping.
        mapping = std::move(pending_map_);
    }
    if (!mapping) mapping = start_mapping(device, readback_buffer_);

    gpu::poll(device, gpu::PollMode::UntilIdle);
    std::optional<FeedbackMapping::Answer> answer = mapping->take();
    // The clock starts after the idle poll, so time the GPU spends finishing its work does not
    // count against the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + kFeedbackAnswerTimeout;
    // Usually skipped, since the idle poll tends to deliver the answer. Otherwise each round
    // yields and polls once, giving a late callback the chance to run.
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        gpu::poll(device, gpu::PollMode::Once);
        answer = mapping->take();
    }
    if (!answer) {
        return unexpected(Error::readback("Failed to receive feedback data: no mapping answer arrived within " +
                                          std::to_string(kFeedbackAnswerTimeout.count()) + " s"));
    }
    if (answer->status != WGPUMapAsyncStatus_Success) {
        return unexpected(Error::readback(std::string("Failed to map feedback buffer: ") +
                                          map_status_name(answer->status) + "(" + util::debug_quote(answer->message) +
                                          ")"));
    }

    const gpu::Api& a = gpu::loaded_api();
    const WGPUBuffer raw = readback_buffer_.buffer().get();
    const void* mapped = a.wgpuBufferGetConstMappedRange(raw, 0, readback_buffer_.size());
    std::vector<FeedbackEntry> entries;
    if (mapped != nullptr) {
        // Decoding must finish before the unmap below, because the span points straight into the
        // mapped memory.
        entries = parse_feedback_entries_with_encoding(
            std::span(static_cast<const std::uint8_t*>(mapped), readback_buffer_.size()), bitmask);
    }
    // Runs on the null-range path too: the mapping succeeded, and a buffer left mapped could be
    // neither copied into nor mapped again.
    a.wgpuBufferUnmap(raw);
    if (mapped == nullptr) return unexpected(Error::readback("Failed to map feedback buffer: no mapped range"));
    return entries;
}

}  // namespace qv::transfers
