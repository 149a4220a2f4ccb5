#include "gpu/webgpu/mapping.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {

// Shared by the owner and the callback: the callback's userdata keeps it
// alive, so a late answer never reaches freed memory.
struct BufferMapping::State {
    enum Phase : std::uint8_t { Pending, Mapped, Failed, Released };

    Buffer buffer;
    MapMode mode = MapMode::Read;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::atomic<std::uint8_t> phase{Pending};
    mutable std::mutex mutex;
    std::optional<MapOutcome> outcome;
};

namespace {

MapStatus status_from_native(WGPUMapAsyncStatus status) noexcept {
    switch (status) {
        case WGPUMapAsyncStatus_Success: return MapStatus::Success;
        case WGPUMapAsyncStatus_CallbackCancelled: return MapStatus::CallbackCancelled;
        case WGPUMapAsyncStatus_Error: return MapStatus::Error;
        case WGPUMapAsyncStatus_Aborted: return MapStatus::Aborted;
        default: return MapStatus::Unknown;
    }
}

}  // namespace

std::string_view map_status_name(MapStatus status) noexcept {
    switch (status) {
        case MapStatus::Success: return "Success";
        case MapStatus::CallbackCancelled: return "CallbackCancelled";
        case MapStatus::Error: return "Error";
        case MapStatus::Aborted: return "Aborted";
        case MapStatus::Unknown: break;
    }
    return "Unknown";
}

Result<BufferMapping> BufferMapping::request(const Device& device, const Buffer& buffer, MapMode mode,
                                             std::uint64_t offset, std::uint64_t size) {
    auto state = std::make_shared<State>();
    state->buffer = buffer;
    state->mode = mode;
    state->offset = offset;
    state->size = size;

    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    // Runs inside wgpu-native's frames, so it throws nothing: a message it
    // cannot copy leaves the outcome without it and with the failure.
    callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) noexcept {
        std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(userdata1));
        State& s = **owner;
        const MapStatus mapped = status_from_native(status);
        // An owner that let go first has cancelled the request; what comes
        // after that is only the answer to the cancellation.
        std::uint8_t expected = State::Pending;
        s.phase.compare_exchange_strong(expected, mapped == MapStatus::Success ? State::Mapped : State::Failed);
        MapOutcome outcome{mapped, {}, nullptr};
        outcome.failure = run_guarded([&] { outcome.message = to_string(message); });
        // Locking throws only when the system refuses it; the answer is then
        // lost and the owner's wait times out, an error value too.
        static_cast<void>(run_guarded([&] {
            std::lock_guard lock(s.mutex);
            s.outcome = std::move(outcome);
        }));
    };
    callback.userdata1 = new std::shared_ptr<State>(state);

    // A request refused at once is this call's error, not an uncaptured one.
    ValidationScope scope(device);
    loaded_api().wgpuBufferMapAsync(buffer.get(), mode == MapMode::Read ? WGPUMapMode_Read : WGPUMapMode_Write, offset,
                                    size, callback);
    auto refused = scope.close();
    BufferMapping mapping(state);
    if (!refused) {
        mapping.release();
        return unexpected(std::move(refused).error().with_context(
            std::string("mapping a buffer for ") + (mode == MapMode::Read ? "reading" : "writing") + " failed"));
    }
    if (*refused) {
        // Nothing was mapped, so there is nothing to unmap either.
        state->phase.store(State::Released);
        mapping.state_.reset();
        return unexpected(Error::readback(std::string("mapping a buffer for ") +
                                          (mode == MapMode::Read ? "reading" : "writing") + " failed: " + **refused));
    }
    return mapping;
}

BufferMapping::BufferMapping(BufferMapping&& other) noexcept : state_(std::move(other.state_)) {}

BufferMapping& BufferMapping::operator=(BufferMapping&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

BufferMapping::~BufferMapping() { release(); }

void BufferMapping::release() noexcept {
    if (!state_) return;
    std::uint8_t phase = state_->phase.exchange(State::Released);
    // Unmapping a pending request cancels it; a failed one holds no mapping.
    if (phase == State::Pending || phase == State::Mapped) loaded_api().wgpuBufferUnmap(state_->buffer.get());
    state_.reset();
}

std::optional<MapOutcome> BufferMapping::outcome() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return state_->outcome;
}

std::optional<MapOutcome> BufferMapping::wait(const Device& device,
                                              std::optional<std::chrono::nanoseconds> timeout) const {
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (auto answer = outcome()) return answer;
        poll(device, PollMode::Once);
        if (auto answer = outcome()) return answer;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::yield();
    }
}

std::span<const std::uint8_t> BufferMapping::bytes() const {
    if (!state_ || state_->phase.load() != State::Mapped) return {};
    const void* mapped = loaded_api().wgpuBufferGetConstMappedRange(state_->buffer.get(), state_->offset, state_->size);
    if (mapped == nullptr) return {};
    return {static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(state_->size)};
}

std::span<std::uint8_t> BufferMapping::writable_bytes() const {
    if (!state_ || state_->mode != MapMode::Write || state_->phase.load() != State::Mapped) return {};
    void* mapped = loaded_api().wgpuBufferGetMappedRange(state_->buffer.get(), state_->offset, state_->size);
    if (mapped == nullptr) return {};
    return {static_cast<std::uint8_t*>(mapped), static_cast<std::size_t>(state_->size)};
}

}  // namespace qv::gpu
