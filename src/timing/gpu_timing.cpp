#include "timing/gpu_timing.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>

#include "gpu/wgpu_strings.hpp"
#include "util/log.hpp"

namespace qv::timing {

namespace {

constexpr const char* kSubmitPendingLabel = "gpu_timing.submit_pending";
constexpr const char* kLogTarget = "quarvex::core::gpu";

RenderResult<std::shared_ptr<resources::TrackedBuffer>> make_buffer(const gpu::Device& device,
                                                                    const std::string& label, std::uint64_t size,
                                                                    WGPUBufferUsage usage) {
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = size;
    descriptor.usage = usage;
    auto buffer = resources::tracked_create_buffer(device, descriptor);
    QV_TRY(buffer);
    return std::make_shared<resources::TrackedBuffer>(std::move(buffer).value());
}

// Query sets are checked at creation: an invalid set would only fail later,
// inside every command buffer that writes to it.
RenderResult<gpu::QuerySet> make_query_set(const gpu::Device& device, const WGPUQuerySetDescriptor& descriptor) {
    gpu::ValidationScope scope(device);
    gpu::QuerySet set(gpu::loaded_api().wgpuDeviceCreateQuerySet(device.get(), &descriptor));
    auto error = scope.close();
    QV_TRY(error);
    if (*error) return unexpected(RenderError::render("creating the timing query set failed: " + **error));
    return set;
}

gpu::CommandEncoder labelled_encoder(const gpu::Device& device, std::string_view label) {
    WGPUCommandEncoderDescriptor descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    return gpu::CommandEncoder(gpu::loaded_api().wgpuDeviceCreateCommandEncoder(device.get(), &descriptor));
}

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
    std::unique_ptr<std::shared_ptr<MapChannel>> owner(static_cast<std::shared_ptr<MapChannel>*>(userdata1));
    MapChannel& channel = **owner;
    std::lock_guard lock(channel.mutex);
    if (status == WGPUMapAsyncStatus_Success) {
        channel.outcome = MapChannel::Outcome::Mapped;
    } else if (status == WGPUMapAsyncStatus_CallbackCancelled) {
        channel.outcome = MapChannel::Outcome::Cancelled;
    } else {
        channel.outcome = MapChannel::Outcome::Failed;
    }
    channel.message = gpu::to_string(message);
}

}  // namespace

TimingResult scope_result(const RecordedScope& scope, std::span<const std::uint64_t> timestamps,
                          double timestamp_period_ns) {
    TimingResult result;
    result.name = scope.name;
    result.draw_calls = scope.draw_calls;
    const std::size_t start_index = scope.query_index;
    if (!scope.has_timestamps || !scope.ended || start_index + 1 >= timestamps.size()) return result;
    const std::uint64_t start = timestamps[start_index];
    const std::uint64_t end = timestamps[start_index + 1];
    if (start == 0 || end < start) return result;
    result.timestamp_valid = true;
    result.gpu_time_ms = static_cast<float>(static_cast<double>(end - start) * timestamp_period_ns / 1'000'000.0);
    return result;
}

SubmittedTimingBatch::SubmittedTimingBatch(std::vector<RecordedScope> scopes_in,
                                           std::shared_ptr<resources::TrackedBuffer> readback_in, unsigned slot_in,
                                           std::uint32_t queries_used_in)
    : scopes(std::move(scopes_in)), readback(std::move(readback_in)), slot(slot_in), queries_used(queries_used_in) {}

SubmittedTimingBatch::~SubmittedTimingBatch() {
    if (mapping_pending && readback) gpu::loaded_api().wgpuBufferUnmap(readback->buffer().get());
}

GpuTimingManager::GpuTimingManager(gpu::Device device, gpu::Queue queue, GpuTimingConfig config)
    : device_(std::move(device)), queue_(std::move(queue)), config_(std::move(config)) {}

RenderResult<GpuTimingManager> GpuTimingManager::create(gpu::Device device, gpu::Queue queue,
                                                        GpuTimingConfig config) {
    const gpu::Api& a = gpu::loaded_api();
    GpuTimingManager m(std::move(device), std::move(queue), std::move(config));
    const WGPUDevice raw = m.device_.get();
    m.timestamps_enabled_ =
        m.config_.enable_timestamps && a.wgpuDeviceHasFeature(raw, WGPUFeatureName_TimestampQuery);
    m.pipeline_stats_enabled_ =
        m.config_.enable_pipeline_stats &&
        a.wgpuDeviceHasFeature(raw, static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery));
    m.encoder_timestamps_ =
        a.wgpuDeviceHasFeature(raw, static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders));
    m.timestamp_period_ = m.timestamps_enabled_ ? static_cast<double>(a.wgpuQueueGetTimestampPeriod(m.queue_.get())) : 1.0;

    const std::uint32_t capacity = m.config_.max_queries_per_frame;
    const std::uint64_t queries = std::uint64_t{capacity} * 2;
    if (queries > kMaxQuerySetSize)
        return unexpected(RenderError::render(
            "timing query capacity of " + std::to_string(capacity) + " scopes needs " + std::to_string(queries) +
            " queries, more than the WebGPU implementation's maximum query-set size of " +
            std::to_string(kMaxQuerySetSize)));
    if (capacity == 0) return m;

    const auto query_count = static_cast<std::uint32_t>(queries);
    if (m.timestamps_enabled_) {
        for (unsigned index = 0; index < 2; ++index) {
            TimingSlot& slot = m.slots_[index];
            WGPUQuerySetDescriptor set = WGPU_QUERY_SET_DESCRIPTOR_INIT;
            set.label = gpu::to_wgpu("gpu_timing_timestamps");
            set.type = WGPUQueryType_Timestamp;
            set.count = query_count;
            auto query_set = make_query_set(m.device_, set);
            QV_TRY(query_set);
            slot.query_set = std::move(query_set).value();
            const std::uint64_t bytes = std::uint64_t{capacity} * 16;
            auto resolve = make_buffer(m.device_, "gpu_timing.resolve_slot" + std::to_string(index), bytes,
                                       WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
            QV_TRY(resolve);
            slot.resolve = std::move(resolve).value();
            auto readback = make_buffer(m.device_, "gpu_timing.readback_slot" + std::to_string(index), bytes,
                                        WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
            QV_TRY(readback);
            slot.readback = std::move(readback).value();
        }
    }
    if (m.pipeline_stats_enabled_) {
        static constexpr std::array<WGPUPipelineStatisticName, 4> kCounters = {
            WGPUPipelineStatisticName_VertexShaderInvocations, WGPUPipelineStatisticName_ClipperInvocations,
            WGPUPipelineStatisticName_FragmentShaderInvocations,
            WGPUPipelineStatisticName_ComputeShaderInvocations};
        WGPUQuerySetDescriptorExtras extras{};
        extras.chain.sType = static_cast<WGPUSType>(WGPUSType_QuerySetDescriptorExtras);
        extras.pipelineStatistics = kCounters.data();
        extras.pipelineStatisticCount = kCounters.size();
        WGPUQuerySetDescriptor set = WGPU_QUERY_SET_DESCRIPTOR_INIT;
        set.nextInChain = &extras.chain;
        set.label = gpu::to_wgpu("gpu_timing_pipeline_stats");
        set.type = static_cast<WGPUQueryType>(WGPUNativeQueryType_PipelineStatistics);
        set.count = query_count;
        auto query_set = make_query_set(m.device_, set);
        QV_TRY(query_set);
        m.stats_query_set_ = std::move(query_set).value();
        const std::uint64_t bytes = std::uint64_t{capacity} * 64;
        auto resolve = make_buffer(m.device_, "gpu_timing.pipeline_stats_resolve", bytes,
                                   WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
        QV_TRY(resolve);
        m.stats_resolve_ = std::move(resolve).value();
        auto readback = make_buffer(m.device_, "gpu_timing.pipeline_stats_readback", bytes,
                                    WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        QV_TRY(readback);
        m.stats_readback_ = std::move(readback).value();
    }
    return m;
}

std::optional<unsigned> GpuTimingManager::free_slot() const {
    for (unsigned index = 0; index < 2; ++index) {
        const bool held = std::any_of(submitted_.begin(), submitted_.end(),
                                      [&](const auto& batch) { return batch->slot == index; });
        if (!held) return index;
    }
    return std::nullopt;
}

void GpuTimingManager::write_timestamp(const gpu::CommandEncoder& encoder, const gpu::QuerySet& set,
                                       std::uint32_t index) const {
    const gpu::Api& a = gpu::loaded_api();
    if (encoder_timestamps_) {
        a.wgpuCommandEncoderWriteTimestamp(encoder.get(), set.get(), index);
        return;
    }
    // Without timestamps between passes, an empty compute pass that writes
    // one at its beginning marks the same point in the command stream.
    WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    writes.querySet = set.get();
    writes.beginningOfPassWriteIndex = index;
    WGPUComputePassDescriptor descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("gpu_timing.timestamp");
    descriptor.timestampWrites = &writes;
    gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), &descriptor));
    a.wgpuComputePassEncoderEnd(pass.get());
}

TimingScope GpuTimingManager::begin_scope(const gpu::CommandEncoder& encoder, std::string_view name) {
    if (recording_.resolved) {
        auto submitted = submit_pending();
        if (!submitted.ok())
            log::record(log::Level::Warn, kLogTarget, [&] {
                return "submitting a resolved timing batch failed: " + submitted.error().display();
            });
    }
    if (recording_.scopes.empty()) recording_.slot = free_slot();

    RecordedScope scope;
    scope.name = std::string(name);
    const TimingSlot* slot = recording_.slot ? &slots_[*recording_.slot] : nullptr;
    if (slot && slot->query_set && recording_.queries_used / 2 < config_.max_queries_per_frame) {
        scope.has_timestamps = true;
        scope.query_index = recording_.queries_used;
        recording_.queries_used += 2;
    }
    const std::size_t index = recording_.scopes.size();
    recording_.scopes.push_back(scope);
    recording_.open.push_back(index);

    if (config_.enable_debug_markers) {
        const std::string label = config_.label_prefix + "." + scope.name;
        gpu::loaded_api().wgpuCommandEncoderPushDebugGroup(encoder.get(), gpu::to_wgpu(label));
    }
    if (scope.has_timestamps) write_timestamp(encoder, slot->query_set, scope.query_index);
    return TimingScope{recording_.batch_id, index};
}

void GpuTimingManager::end_scope_internal(const gpu::CommandEncoder& encoder, TimingScope handle) {
    if (handle.batch_id != recording_.batch_id) return;
    auto open = std::find(recording_.open.begin(), recording_.open.end(), handle.index);
    if (open == recording_.open.end()) return;
    RecordedScope& scope = recording_.scopes[handle.index];
    if (scope.has_timestamps) write_timestamp(encoder, slots_[*recording_.slot].query_set, scope.query_index + 1);
    scope.ended = true;
    recording_.open.erase(open);
    if (config_.enable_debug_markers) gpu::loaded_api().wgpuCommandEncoderPopDebugGroup(encoder.get());
}

void GpuTimingManager::resolve_queries(const gpu::CommandEncoder& encoder) {
    if (recording_.resolved) return;
    const gpu::Api& a = gpu::loaded_api();
    while (!recording_.open.empty()) {
        const RecordedScope& scope = recording_.scopes[recording_.open.back()];
        recording_.open.pop_back();
        if (scope.has_timestamps)
            write_timestamp(encoder, slots_[*recording_.slot].query_set, scope.query_index + 1);
        if (config_.enable_debug_markers) a.wgpuCommandEncoderPopDebugGroup(encoder.get());
    }
    if (recording_.slot && recording_.queries_used > 0) {
        const TimingSlot& slot = slots_[*recording_.slot];
        a.wgpuCommandEncoderResolveQuerySet(encoder.get(), slot.query_set.get(), 0, recording_.queries_used,
                                            slot.resolve->buffer().get(), 0);
        a.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), slot.resolve->buffer().get(), 0,
                                               slot.readback->buffer().get(), 0,
                                               std::uint64_t{recording_.queries_used} * 8);
    }
    recording_.resolved = true;
}

RenderResult<gpu::SubmissionIndex> GpuTimingManager::submit(gpu::CommandEncoder encoder) {
    resolve_queries(encoder);
    auto commands = gpu::finish_commands(device_, encoder);
    RecordingTimingBatch taken = std::exchange(recording_, RecordingTimingBatch{});
    recording_.batch_id = taken.batch_id + 1;
    // Queries that never reach the GPU would leave their readback waiting
    // for ever: the batch goes with its recording.
    QV_TRY(commands);
    const gpu::SubmissionIndex index = gpu::submit(queue_, {&*commands});
    if (taken.slot && taken.queries_used > 0) {
        submitted_.push_back(std::make_unique<SubmittedTimingBatch>(
            std::move(taken.scopes), slots_[*taken.slot].readback, *taken.slot, taken.queries_used));
    }
    return index;
}

RenderResult<gpu::SubmissionIndex> GpuTimingManager::submit_pending() {
    return submit(labelled_encoder(device_, kSubmitPendingLabel));
}

void GpuTimingManager::request_mapping(SubmittedTimingBatch& batch) const {
    batch.channel = std::make_shared<MapChannel>();
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_mapped;
    callback.userdata1 = new std::shared_ptr<MapChannel>(batch.channel);
    batch.mapping_pending = true;
    gpu::loaded_api().wgpuBufferMapAsync(batch.readback->buffer().get(), WGPUMapMode_Read, 0,
                                         std::uint64_t{batch.queries_used} * 8, callback);
}

RenderResult<std::vector<TimingResult>> GpuTimingManager::read_submitted(bool blocking) {
    for (auto& batch : submitted_)
        if (!batch->channel) request_mapping(*batch);

    std::vector<TimingResult> results;
    while (!submitted_.empty()) {
        gpu::poll(device_, gpu::PollMode::Once);
        SubmittedTimingBatch& batch = *submitted_.front();
        std::optional<MapChannel::Outcome> outcome;
        std::string message;
        {
            std::lock_guard lock(batch.channel->mutex);
            outcome = batch.channel->outcome;
            message = batch.channel->message;
        }
        if (!outcome) {
            if (!blocking) break;
            std::this_thread::yield();
            continue;
        }
        if (*outcome != MapChannel::Outcome::Mapped) {
            batch.mapping_pending = false;
            submitted_.pop_front();
            if (*outcome == MapChannel::Outcome::Cancelled)
                return unexpected(RenderError::readback("Timestamp buffer mapping was cancelled"));
            return unexpected(RenderError::readback("Failed to map timestamp buffer: " + message));
        }

        const std::size_t count = batch.queries_used;
        std::vector<std::uint64_t> timestamps(count);
        const void* mapped =
            gpu::loaded_api().wgpuBufferGetConstMappedRange(batch.readback->buffer().get(), 0, count * 8);
        if (mapped) std::memcpy(timestamps.data(), mapped, count * 8);
        std::vector<RecordedScope> scopes = std::move(batch.scopes);
        submitted_.pop_front();  // unmaps
        for (const RecordedScope& scope : scopes)
            results.push_back(scope_result(scope, timestamps, timestamp_period_));
    }
    return results;
}

RenderResult<std::vector<TimingResult>> GpuTimingManager::get_results_blocking() {
    if (has_recorded_work()) QV_TRY(submit_pending());
    return read_submitted(true);
}

RecordedScope* GpuTimingManager::recorded_scope(TimingScope scope) noexcept {
    if (scope.batch_id != recording_.batch_id || scope.index >= recording_.scopes.size()) return nullptr;
    return &recording_.scopes[scope.index];
}

}  // namespace qv::timing
