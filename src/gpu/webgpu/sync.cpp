#include "gpu/webgpu/sync.hpp"

#include <cstring>
#include <memory>
#include <sstream>

#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/live_devices.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/native_errors.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

std::string seconds_text(std::chrono::nanoseconds timeout) {
    std::ostringstream text;
    text << std::chrono::duration<double>(timeout).count() << " s";
    return text.str();
}

}  // namespace

bool poll(const Device& device, PollMode mode) {
    const WGPUBool wait = mode == PollMode::UntilIdle ? WGPU_TRUE : WGPU_FALSE;
    return loaded_api().wgpuDevicePoll(device.get(), wait, nullptr) != WGPU_FALSE;
}

bool poll_until(const Device& device, SubmissionIndex index) {
    const WGPUSubmissionIndex native = index;
    return loaded_api().wgpuDevicePoll(device.get(), WGPU_TRUE, &native) != WGPU_FALSE;
}

Result<CommandBuffer> finish_commands(const Device& device, const CommandEncoder& encoder) {
    ValidationScope scope(device);
    CommandBuffer commands(loaded_api().wgpuCommandEncoderFinish(encoder.get(), nullptr));
    auto error = scope.close();
    if (!error) return unexpected(std::move(error).error().with_context("recording GPU commands failed"));
    if (*error) return unexpected(Error::render("recording GPU commands failed: " + **error));
    return commands;
}

SubmissionIndex submit(const Queue& queue, std::initializer_list<const CommandBuffer*> commands) {
    std::vector<WGPUCommandBuffer> raw;
    raw.reserve(commands.size());
    for (const CommandBuffer* command : commands) raw.push_back(command->get());
    const SubmissionIndex index = loaded_api().wgpuQueueSubmitForIndex(queue.get(), raw.size(), raw.data());
    settle_if_exiting(queue);
    return index;
}

SubmissionIndex submit(const Queue& queue, std::span<const CommandBuffer> commands) {
    std::vector<WGPUCommandBuffer> raw;
    raw.reserve(commands.size());
    for (const CommandBuffer& command : commands) raw.push_back(command.get());
    const SubmissionIndex index = loaded_api().wgpuQueueSubmitForIndex(queue.get(), raw.size(), raw.data());
    settle_if_exiting(queue);
    return index;
}

ValidationScope::ValidationScope(const Device& device) : scope_(device.get()) {}

// Dropping it open drops what it caught.
ValidationScope::~ValidationScope() = default;

Result<std::optional<std::string>> ValidationScope::close() {
    if (!open_) return unexpected(Error::device("the validation scope was already closed"));
    open_ = false;
    detail::ScopeCatch caught = scope_.close();
    // The verdict's text is copied out here, on the closing thread; a copy
    // the system refuses memory for is no verdict.
    std::string validation, out_of_memory;
    std::exception_ptr failure = caught.failure ? caught.failure : run_guarded([&] {
        validation = caught.validation_message;
        out_of_memory = caught.out_of_memory_message;
    });
    if (failure) return unexpected(callback_failure_error(failure, "closing a validation scope"));
    if (caught.out_of_memory != WGPUErrorType_NoError) return unexpected(device_out_of_memory(out_of_memory));
    if (caught.validation == WGPUErrorType_NoError) return std::optional<std::string>();
    if (classify_native_error(caught.validation, validation) == GpuErrorType::OutOfMemory)
        return unexpected(device_out_of_memory(validation));
    return std::optional<std::string>(std::move(validation));
}

void on_submitted_work_done(const Queue& queue, std::function<void(bool finished)> done) {
    using Done = std::function<void(bool)>;
    WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    // Nobody waits for the notice's own answer: what `done` throws is kept
    // as unclaimed (gpu/webgpu/callback_failures.hpp) rather than thrown into
    // wgpu-native.
    callback.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* userdata1, void*) noexcept {
        const std::unique_ptr<Done> owned(static_cast<Done*>(userdata1));
        keep_unclaimed_failure(run_guarded([&] { (*owned)(status == WGPUQueueWorkDoneStatus_Success); }));
    };
    callback.userdata1 = new Done(std::move(done));
    loaded_api().wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
}

Result<std::vector<std::uint8_t>> map_read(const Device& device, const Buffer& buffer, std::uint64_t offset,
                                           std::uint64_t size, std::optional<std::chrono::nanoseconds> timeout) {
    std::vector<std::uint8_t> bytes;
    if (size == 0) return bytes;
    auto mapping = BufferMapping::request(device, buffer, MapMode::Read, offset, size);
    QV_TRY(mapping);
    auto outcome = mapping->wait(device, timeout);
    // Dropping the unanswered mapping cancels the request.
    if (!outcome)
        return unexpected(Error::readback("reading a buffer back timed out after " + (timeout ? seconds_text(*timeout) : std::string("no bound")) +
                                          " waiting for the map"));
    if (outcome->failure) return unexpected(callback_failure_error(outcome->failure, "answering a buffer mapping"));
    if (outcome->status != MapStatus::Success) {
        if (names_memory_refusal(outcome->message)) return unexpected(device_out_of_memory(outcome->message));
        return unexpected(Error::readback("mapping a buffer for reading failed: " + outcome->message));
    }
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    if (mapped.empty()) return unexpected(Error::readback("a mapped buffer gave no readable range"));
    bytes.assign(mapped.begin(), mapped.end());
    return bytes;
}

}  // namespace qv::gpu
