/*
 * Measures the GPU time of named scopes with pairs of timestamp queries. Scopes collect in one
 * recording batch; submit resolves it, sends the commands and queues the batch until
 * read_submitted has mapped its readback buffer and turned ticks into milliseconds. A batch takes
 * one of two slots at its first scope and holds it until its results are read or dropped, so a
 * later batch cannot overwrite queries still waiting to be read. When both slots are held,
 * recording goes on without timestamps. The batch id rises by one at each submit, which exposes
 * handles from earlier batches as stale.
 */
#include "repro/timing/gpu_timing.hpp"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/queries.hpp"
#include "foundation/util/log.hpp"

namespace qv::repro::timing {

namespace {

constexpr const char* kSubmitPendingLabel = "gpu_timing.submit_pending";
constexpr const char* kLogTarget = "quarvex::core::gpu";

Result<std::shared_ptr<gpu::resources::TrackedBuffer>> make_buffer(const gpu::Device& device, const std::string& label,
                                                              std::uint64_t size, WGPUBufferUsage usage) {
    auto buffer =
        gpu::resources::tracked_create_buffer(device, gpu::BufferSpec{.label = label, .size = size, .usage = usage});
    QV_TRY(buffer);
    return std::make_shared<gpu::resources::TrackedBuffer>(std::move(buffer).value());
}

}  // namespace

TimingResult scope_result(const RecordedScope& scope, std::span<const std::uint64_t> timestamps,
                          double timestamp_period_ns) {
    TimingResult result;
    result.name = scope.name;
    result.draw_calls = scope.draw_calls;
    const std::size_t start_index = scope.query_index;
    // The end query must lie in range too: for a query_index of 2, four timestamps are enough and
    // three are not.
    if (!scope.has_timestamps || !scope.ended || start_index + 1 >= timestamps.size()) return result;
    const std::uint64_t start = timestamps[start_index];
    const std::uint64_t end = timestamps[start_index + 1];
    if (start == 0 || end < start) return result;
    result.timestamp_valid = true;
    // Ticks are subtracted as integers before the conversion to double, which keeps large counter
    // values exact. With start 1000, end 501000 and a period of 2 ns, 500000 ticks make 1,000,000
    // ns, so 1.0 ms.
    result.gpu_time_ms = static_cast<float>(static_cast<double>(end - start) * timestamp_period_ns / 1'000'000.0);
    return result;
}

SubmittedTimingBatch::SubmittedTimingBatch(std::vector<RecordedScope> scopes_in,
                                           std::shared_ptr<gpu::resources::TrackedBuffer> readback_in, unsigned slot_in,
                                           std::uint32_t queries_used_in)
    : scopes(std::move(scopes_in)), readback(std::move(readback_in)), slot(slot_in), queries_used(queries_used_in) {}

GpuTimingManager::GpuTimingManager(gpu::Device device, gpu::Queue queue, GpuTimingConfig config)
    : device_(std::move(device)), queue_(std::move(queue)), config_(std::move(config)) {}

Result<GpuTimingManager> GpuTimingManager::create(gpu::Device device, gpu::Queue queue,
                                                        GpuTimingConfig config) {
    GpuTimingManager m(std::move(device), std::move(queue), std::move(config));
    // A feature the device lacks is switched off here instead of making create fail.
    m.timestamps_enabled_ = m.config_.enable_timestamps && gpu::supports_timestamps(m.device_);
    m.pipeline_stats_enabled_ = m.config_.enable_pipeline_stats && gpu::supports_pipeline_statistics(m.device_);
    m.encoder_timestamps_ = gpu::supports_encoder_timestamps(m.device_);
    m.timestamp_period_ = m.timestamps_enabled_ ? gpu::timestamp_period(m.queue_) : 1.0;

    const std::uint32_t capacity = m.config_.max_queries_per_frame;
    // The capacity counts scopes, not queries. The product is 64-bit because a capacity of
    // 2147483648 would wrap to 0 in 32 bits and pass the limit check. 2048 scopes give exactly
    // 4096 queries and pass; 2049 give 4098 and fail.
    const std::uint64_t queries = std::uint64_t{capacity} * 2;
    if (queries > kMaxQuerySetSize)
        return unexpected(Error::render(
            "timing query capacity of " + std::to_string(capacity) + " scopes needs " + std::to_string(queries) +
            " queries, more than the WebGPU implementation's maximum query-set size of " +
            std::to_string(kMaxQuerySetSize)));
    // Leaves both slots empty, so no zero-sized query set or buffer is requested. Scopes can still
    // be opened but get no timestamps.
    if (capacity == 0) return m;

    const auto query_count = static_cast<std::uint32_t>(queries);
    if (m.timestamps_enabled_) {
        for (unsigned index = 0; index < 2; ++index) {
            TimingSlot& slot = m.slots_[index];
            auto query_set = gpu::create_query_set(m.device_, {.label = "gpu_timing_timestamps",
                                                        .kind = gpu::QueryKind::Timestamp,
                                                        .count = query_count});
            QV_TRY(query_set);
            slot.query_set = std::move(query_set).value();
            // Two queries per scope at 8 bytes each: the default 32 scopes need 512 bytes. Two
            // buffers are used because WebGPU lets MapRead be combined only with CopyDst, so
            // queries cannot resolve straight into the mappable one.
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
        using gpu::PipelineStatistic;
        auto query_set = gpu::create_query_set(
            m.device_, {.label = "gpu_timing_pipeline_stats",
                        .kind = gpu::QueryKind::PipelineStatistics,
                        .count = query_count,
                        .statistics = {PipelineStatistic::VertexShaderInvocations,
                                       PipelineStatistic::ClipperInvocations,
                                       PipelineStatistic::FragmentShaderInvocations,
                                       PipelineStatistic::ComputeShaderInvocations}});
        QV_TRY(query_set);
        m.stats_query_set_ = std::move(query_set).value();
        // Two queries per scope, each with four 64-bit counters, make 64 bytes. The factor must
        // follow the length of the statistics list above.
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

// Nothing is marked on the slot itself: removing a batch from submitted_ is what frees its slot.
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
    if (encoder_timestamps_) {
        gpu::write_timestamp(encoder, set, index);
        return;
    }
    // Without timestamps between passes, an empty compute pass that writes
    // one at its beginning marks the same point in the command stream.
    gpu::begin_compute_pass(encoder, "gpu_timing.timestamp", gpu::PassTimestamps{.queries = set, .beginning = index})
        .end();
}

TimingScope GpuTimingManager::begin_scope(const gpu::CommandEncoder& encoder, std::string_view name) {
    // A resolved batch can take no more scopes, since its queries have already been copied out.
    // submit replaces recording_ even when finishing fails, so the new scope lands in a fresh
    // batch either way and the failure is only logged.
    if (recording_.resolved) {
        auto submitted = submit_pending();
        if (!submitted.ok())
            foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
                return "submitting a resolved timing batch failed: " + submitted.error().display();
            });
    }
    // The slot is chosen once per batch. If none is free at this point, the whole batch stays
    // without timestamps, even if a slot is released meanwhile.
    if (recording_.scopes.empty()) recording_.slot = free_slot();

    RecordedScope scope;
    scope.name = std::string(name);
    const TimingSlot* slot = recording_.slot ? &slots_[*recording_.slot] : nullptr;
    // queries_used grows by two, so half of it is the number of timed scopes: with a capacity of
    // 32, the 33rd scope is recorded untimed. An empty query set means timestamps are off.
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
        gpu::push_debug_group(encoder, label);
    }
    if (scope.has_timestamps) write_timestamp(encoder, slot->query_set, scope.query_index);
    return TimingScope{recording_.batch_id, index};
}

void GpuTimingManager::end_scope_internal(const gpu::CommandEncoder& encoder, TimingScope handle) {
    if (handle.batch_id != recording_.batch_id) return;
    // Searching the whole list, not just its last entry, lets scopes end in an order other than
    // the reverse of their start.
    auto open = std::find(recording_.open.begin(), recording_.open.end(), handle.index);
    if (open == recording_.open.end()) return;
    RecordedScope& scope = recording_.scopes[handle.index];
    if (scope.has_timestamps) write_timestamp(encoder, slots_[*recording_.slot].query_set, scope.query_index + 1);
    scope.ended = true;
    recording_.open.erase(open);
    if (config_.enable_debug_markers) gpu::pop_debug_group(encoder);
}

void GpuTimingManager::resolve_queries(const gpu::CommandEncoder& encoder) {
    if (recording_.resolved) return;
    // Scopes still open get their end query so that the whole resolved range has been written.
    // Their ended flag stays false, though, so scope_result reports no valid time for them.
    while (!recording_.open.empty()) {
        const RecordedScope& scope = recording_.scopes[recording_.open.back()];
        recording_.open.pop_back();
        if (scope.has_timestamps)
            write_timestamp(encoder, slots_[*recording_.slot].query_set, scope.query_index + 1);
        if (config_.enable_debug_markers) gpu::pop_debug_group(encoder);
    }
    if (recording_.slot && recording_.queries_used > 0) {
        const TimingSlot& slot = slots_[*recording_.slot];
        // Only the queries in use are resolved and copied: three timed scopes use 6 queries and
        // copy 48 bytes.
        gpu::resolve_queries(encoder, slot.query_set, 0, recording_.queries_used, slot.resolve->buffer(), 0);
        gpu::copy_buffer_to_buffer(encoder, slot.resolve->buffer(), 0, slot.readback->buffer(), 0,
                                   std::uint64_t{recording_.queries_used} * 8);
    }
    recording_.resolved = true;
}

Result<gpu::SubmissionIndex> GpuTimingManager::submit(gpu::CommandEncoder encoder) {
    resolve_queries(encoder);
    auto commands = gpu::finish_commands(device_, encoder);
    // The batch is swapped out before the finish error is checked, so a failed recording cannot
    // carry its scopes or open list into the next batch.
    RecordingTimingBatch taken = std::exchange(recording_, RecordingTimingBatch{});
    recording_.batch_id = taken.batch_id + 1;
    // Queries that never reach the GPU would leave their readback waiting
    // for ever: the batch goes with its recording.
    QV_TRY(commands);
    const gpu::SubmissionIndex index = gpu::submit(queue_, {&*commands});
    // A batch without queries is not queued, as it has nothing to map, and its scopes give no
    // results. A queued batch shares the slot's readback buffer and marks the slot as held.
    if (taken.slot && taken.queries_used > 0) {
        submitted_.push_back(std::make_unique<SubmittedTimingBatch>(
            std::move(taken.scopes), slots_[*taken.slot].readback, *taken.slot, taken.queries_used));
    }
    return index;
}

// The fresh encoder carries at most the closing timestamps and the resolve. Queries written on a
// renderer's own encoder must be submitted before this, or the resolve runs ahead of them.
Result<gpu::SubmissionIndex> GpuTimingManager::submit_pending() {
    return submit(gpu::create_command_encoder(device_, kSubmitPendingLabel));
}

Result<void> GpuTimingManager::request_mapping(SubmittedTimingBatch& batch) const {
    auto mapping = gpu::BufferMapping::request(device_, batch.readback->buffer(), gpu::MapMode::Read, 0,
                                               std::uint64_t{batch.queries_used} * 8);
    if (!mapping)
        return unexpected(Error::readback("Failed to map timestamp buffer").caused_by(std::move(mapping).error()));
    batch.mapping.emplace(std::move(*mapping));
    return {};
}

Result<std::vector<TimingResult>> GpuTimingManager::read_submitted(bool blocking) {
    // Mapping is requested once per batch and kept between calls, so a non-blocking caller can
    // come back later. If a request fails, all queued batches are dropped, which frees their
    // slots.
    for (auto& batch : submitted_) {
        if (batch->mapping) continue;
        if (auto requested = request_mapping(*batch); !requested) {
            submitted_.clear();
            return unexpected(std::move(requested).error());
        }
    }

    std::vector<TimingResult> results;
    while (!submitted_.empty()) {
        // Polling lets the device deliver the map callbacks that the outcome depends on. Only the
        // front batch is examined, so a ready batch waits behind an older pending one and results
        // keep submission order.
        gpu::poll(device_, gpu::PollMode::Once);
        SubmittedTimingBatch& batch = *submitted_.front();
        const std::optional<gpu::MapOutcome> outcome = batch.mapping->outcome();
        if (!outcome) {
            if (!blocking) break;
            std::this_thread::yield();
            continue;
        }
        if (outcome->status != gpu::MapStatus::Success) {
            // Removes just the failed batch; later ones stay queued for the next call.
            submitted_.pop_front();
            if (outcome->status == gpu::MapStatus::CallbackCancelled)
                return unexpected(Error::readback("Timestamp buffer mapping was cancelled"));
            return unexpected(Error::readback("Failed to map timestamp buffer: " + outcome->message));
        }

        const std::size_t count = batch.queries_used;
        std::vector<std::uint64_t> timestamps(count);
        const std::span<const std::uint8_t> mapped = batch.mapping->bytes();
        // A mapping shorter than expected leaves the vector at zeros, and scope_result then treats
        // every start as not written.
        if (mapped.size() >= count * 8) std::memcpy(timestamps.data(), mapped.data(), count * 8);
        // The scopes are moved out and the timestamps copied first, because pop_front destroys the
        // batch together with its mapping.
        std::vector<RecordedScope> scopes = std::move(batch.scopes);
        submitted_.pop_front();  // unmaps
        for (const RecordedScope& scope : scopes)
            results.push_back(scope_result(scope, timestamps, timestamp_period_));
    }
    return results;
}

Result<std::vector<TimingResult>> GpuTimingManager::get_results_blocking() {
    if (has_recorded_work()) QV_TRY(submit_pending());
    return read_submitted(true);
}

// The pointer leads into a vector that the next begin_scope may reallocate and a submit gives
// away, so use it at once, for example to set draw_calls, and do not keep it.
RecordedScope* GpuTimingManager::recorded_scope(TimingScope scope) noexcept {
    if (scope.batch_id != recording_.batch_id || scope.index >= recording_.scopes.size()) return nullptr;
    return &recording_.scopes[scope.index];
}

}  // namespace qv::repro::timing
