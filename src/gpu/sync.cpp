/*
 * Submits GPU work and waits for its results: command recording, queue submission, validation
 * scopes and buffer read-back. The C API answers through callbacks, so closing a scope starts a
 * request and then polls the device until the reply arrives or the timeout passes. A reply slot
 * shared with the callback lets either side finish first. Failures come back as Result errors,
 * whereas completion of submitted work is reported to a function the caller supplies.
 */
#include "gpu/sync.hpp"

#include <cstring>
#include <memory>
#include <sstream>

#include "gpu/live_devices.hpp"
#include "gpu/mapping.hpp"
#include "gpu/one_shot.hpp"
#include "gpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

// Owns a copy of the message, because the string view given to the callback is valid only during
// the call.
struct ScopeReply {
    WGPUPopErrorScopeStatus status;
    WGPUErrorType type;
    std::string message;
};

void on_scope_popped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                     void* userdata1, void*) {
    OneShot<ScopeReply>::deliver(userdata1, ScopeReply{status, type, to_string(message)});
}

std::string seconds_text(std::chrono::nanoseconds timeout) {
    std::ostringstream text;
    text << std::chrono::duration<double>(timeout).count() << " s";
    return text.str();
}

}  // namespace

// UntilIdle blocks until the device's submitted work is finished; any other mode processes what is
// ready and returns at once. True means the queue is empty.
bool poll(const Device& device, PollMode mode) {
    const WGPUBool wait = mode == PollMode::UntilIdle ? WGPU_TRUE : WGPU_FALSE;
    return loaded_api().wgpuDevicePoll(device.get(), wait, nullptr) != WGPU_FALSE;
}

// Blocks for work up to this submission, not for later ones.
bool poll_until(const Device& device, SubmissionIndex index) {
    const WGPUSubmissionIndex native = index;
    return loaded_api().wgpuDevicePoll(device.get(), WGPU_TRUE, &native) != WGPU_FALSE;
}

// WebGPU reports mistakes made while recording when the encoder is finished, so the scope has to
// be open before that call. On an error the command buffer is dropped and the message returned.
Result<CommandBuffer> finish_commands(const Device& device, const CommandEncoder& encoder) {
    ValidationScope scope(device);
    CommandBuffer commands(loaded_api().wgpuCommandEncoderFinish(encoder.get(), nullptr));
    auto error = scope.close();
    QV_TRY(error);
    if (*error) return unexpected(Error::render("recording GPU commands failed: " + **error));
    return commands;
}

SubmissionIndex submit(const Queue& queue, std::initializer_list<const CommandBuffer*> commands) {
    // Holds borrowed handles for the C call; the callers' CommandBuffer objects keep ownership.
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

// Error scopes form a stack on the device, so nested scopes must end in the reverse order of their
// opening.
ValidationScope::ValidationScope(const Device& device) : device_(device.get()) {
    loaded_api().wgpuDevicePushErrorScope(device_, WGPUErrorFilter_Validation);
}

ValidationScope::~ValidationScope() {
    // An open scope must still be popped, or the next pop on this device would get this scope's
    // verdict instead of its own.
    if (!open_) return;
    // Nobody waits for this verdict; the callback's own reference frees it.
    OneShot<ScopeReply> ignored;
    WGPUPopErrorScopeCallbackInfo callback = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_scope_popped;
    callback.userdata1 = ignored.userdata();
    loaded_api().wgpuDevicePopErrorScope(device_, callback);
}

// Gives three outcomes: an error when the verdict could not be obtained, an empty optional when no
// validation error was caught, and otherwise the message of the caught error. A scope can be
// closed once.
Result<std::optional<std::string>> ValidationScope::close(std::chrono::nanoseconds timeout) {
    if (!open_) return unexpected(Error::device("the validation scope was already closed"));
    // Cleared before the pop, so that the destructor does not pop a second time, even when the
    // wait below times out.
    open_ = false;
    const Api& a = loaded_api();
    OneShot<ScopeReply> reply;
    WGPUPopErrorScopeCallbackInfo callback = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_scope_popped;
    callback.userdata1 = reply.userdata();
    a.wgpuDevicePopErrorScope(device_, callback);

    // Polls without blocking, because a blocking poll could outlast the timeout.
    auto poll_once = [&] { a.wgpuDevicePoll(device_, WGPU_FALSE, nullptr); };
    if (!pump_until(poll_once, [&] { return reply.ready(); }, timeout))
        return unexpected(Error::device("closing a validation scope timed out after " + seconds_text(timeout)));
    ScopeReply result = *reply.take();
    // The status tells whether the pop itself worked; the type is meaningful only after that.
    if (result.status != WGPUPopErrorScopeStatus_Success)
        return unexpected(Error::device("closing a validation scope failed: " + result.message));
    if (result.type == WGPUErrorType_NoError) return std::optional<std::string>();
    return std::optional<std::string>(std::move(result.message));
}

void on_submitted_work_done(const Queue& queue, std::function<void(bool finished)> done) {
    using Done = std::function<void(bool)>;
    WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* userdata1, void*) {
        // Takes back the heap copy made below, so it is freed once the function has run.
        const std::unique_ptr<Done> owned(static_cast<Done*>(userdata1));
        (*owned)(status == WGPUQueueWorkDoneStatus_Success);
    };
    // The function must outlive this call, so ownership passes through the C pointer to the
    // callback. Whatever `done` captures must stay valid until then.
    callback.userdata1 = new Done(std::move(done));
    loaded_api().wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
}

Result<std::vector<std::uint8_t>> map_read(const Device& device, const Buffer& buffer, std::uint64_t offset,
                                           std::uint64_t size, std::chrono::nanoseconds timeout) {
    std::vector<std::uint8_t> bytes;
    // Nothing is mapped for an empty read, so the buffer is not looked at.
    if (size == 0) return bytes;
    auto mapping = BufferMapping::request(device, buffer, MapMode::Read, offset, size);
    QV_TRY(mapping);
    auto outcome = mapping->wait(device, timeout);
    // Dropping the unanswered mapping cancels the request.
    if (!outcome)
        return unexpected(Error::readback("reading a buffer back timed out after " + seconds_text(timeout) +
                                          " waiting for the map"));
    if (outcome->status != MapStatus::Success)
        return unexpected(Error::readback("mapping a buffer for reading failed: " + outcome->message));
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    // The size is not zero here, so an empty range means failure, not an empty result.
    if (mapped.empty()) return unexpected(Error::readback("a mapped buffer gave no readable range"));
    // The mapped bytes belong to the mapping, which ends with this function, so they are copied
    // out first.
    bytes.assign(mapped.begin(), mapped.end());
    return bytes;
}

}  // namespace qv::gpu
