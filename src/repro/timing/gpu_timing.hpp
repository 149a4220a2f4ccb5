// GPU timers over timestamp queries. A renderer opens a named scope on a
// command encoder before a pass and closes it after; the manager writes a
// timestamp at both ends, resolves them when the work is submitted and reads
// them back later, turning each scope into milliseconds. Timing is optional:
// without the device feature, or past the capacity, scopes still exist but
// carry no valid time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::repro::timing {

// The largest query set wgpu-native creates (it refuses more than 4096
// queries); each scope takes two queries, so at most 2048 scopes per batch.
inline constexpr std::uint32_t kMaxQuerySetSize = 4096;

struct GpuTimingConfig {
    std::string label_prefix = "quarvex";
    std::uint32_t max_queries_per_frame = 32;  // scopes with timestamps per batch
    bool enable_timestamps = true;
    bool enable_pipeline_stats = false;
    bool enable_debug_markers = false;
};

// The handle of an open scope: its batch and its index in that batch.
struct TimingScope {
    std::uint64_t batch_id = 0;
    std::size_t index = 0;
};

struct PipelineStatistics {
    std::uint64_t vertex_shader_invocations = 0;
    std::uint64_t clipper_invocations = 0;
    std::uint64_t fragment_shader_invocations = 0;
    std::uint64_t compute_shader_invocations = 0;
};

struct TimingResult {
    std::string name;
    float gpu_time_ms = 0.0f;
    std::uint32_t draw_calls = 0;
    bool timestamp_valid = false;
    std::optional<PipelineStatistics> pipeline_statistics;  // never filled by these timers
};

struct RecordedScope {
    std::string name;
    bool has_timestamps = false;
    std::uint32_t query_index = 0;  // start query; the end query follows it
    std::uint32_t draw_calls = 0;
    bool ended = false;             // closed by end_scope_internal, not by a resolve
};

// The scope's result from its batch's timestamps (one per query). A time is
// valid only for an ended scope whose start was written (not 0) and whose
// end is not earlier than its start.
TimingResult scope_result(const RecordedScope& scope, std::span<const std::uint64_t> timestamps,
                          double timestamp_period_ns);

// One of the two readback slots; all empty when timestamps are off or the
// capacity is 0.
struct TimingSlot {
    gpu::QuerySet query_set;
    std::shared_ptr<gpu::resources::TrackedBuffer> resolve;
    std::shared_ptr<gpu::resources::TrackedBuffer> readback;
};

// A batch whose queries were submitted; it holds its slot until read.
class SubmittedTimingBatch {
public:
    SubmittedTimingBatch(std::vector<RecordedScope> scopes, std::shared_ptr<gpu::resources::TrackedBuffer> readback,
                         unsigned slot, std::uint32_t queries_used);
    SubmittedTimingBatch(const SubmittedTimingBatch&) = delete;
    SubmittedTimingBatch& operator=(const SubmittedTimingBatch&) = delete;

    std::vector<RecordedScope> scopes;
    std::shared_ptr<gpu::resources::TrackedBuffer> readback;
    unsigned slot;
    std::uint32_t queries_used;
    // Set once requested; a batch dropped with its mapping pending or
    // mapped unmaps its readback buffer, so the slot can be mapped again.
    std::optional<gpu::BufferMapping> mapping;
};

class GpuTimingManager {
public:
    // Fails (Render) when the capacity needs more queries than a query set
    // can hold; buffer creation errors (a refused budget) come back unchanged.
    static Result<GpuTimingManager> create(gpu::Device device, gpu::Queue queue, GpuTimingConfig config);

    GpuTimingManager(GpuTimingManager&&) noexcept = default;
    GpuTimingManager& operator=(GpuTimingManager&&) noexcept = default;

    TimingScope begin_scope(const gpu::CommandEncoder& encoder, std::string_view name);
    // A stale handle or a second end of the same scope is ignored.
    void end_scope_internal(const gpu::CommandEncoder& encoder, TimingScope scope);
    // Closes the scopes left open and copies the batch's queries towards its
    // readback buffer; a second call before the submit does nothing.
    void resolve_queries(const gpu::CommandEncoder& encoder);
    // Resolves, finishes and submits the encoder and starts the next batch.
    // A recording that does not finish cleanly is not submitted (wgpu-native
    // aborts on invalid command buffers): its scopes are dropped and the
    // error returned.
    Result<gpu::SubmissionIndex> submit(gpu::CommandEncoder encoder);
    // Results of the submitted batches, oldest first. Without `blocking` it
    // returns what is ready and leaves the rest queued.
    Result<std::vector<TimingResult>> read_submitted(bool blocking);
    // Submits the recording batch if it holds anything, then reads all.
    Result<std::vector<TimingResult>> get_results_blocking();

    bool timestamps_enabled() const noexcept { return timestamps_enabled_; }
    bool pipeline_stats_enabled() const noexcept { return pipeline_stats_enabled_; }
    double timestamp_period() const noexcept { return timestamp_period_; }
    const GpuTimingConfig& config() const noexcept { return config_; }
    const TimingSlot& slot(unsigned index) const { return slots_.at(index); }
    const gpu::QuerySet& pipeline_stats_query_set() const noexcept { return stats_query_set_; }

    std::uint64_t batch_id() const noexcept { return recording_.batch_id; }
    // The recording batch's slot (none before its first scope, or when both
    // slots are held by submitted batches).
    std::optional<unsigned> recording_slot() const noexcept { return recording_.slot; }
    // Whether the recording batch has scopes or was resolved: a submit would
    // carry it.
    bool has_recorded_work() const noexcept { return !recording_.scopes.empty() || recording_.resolved; }
    // The scope of the recording batch a handle names, or none when stale.
    RecordedScope* recorded_scope(TimingScope scope) noexcept;
    std::size_t submitted_batch_count() const noexcept { return submitted_.size(); }

private:
    struct RecordingTimingBatch {
        std::optional<unsigned> slot;
        std::vector<RecordedScope> scopes;
        std::vector<std::size_t> open;
        std::uint64_t batch_id = 0;
        std::uint32_t queries_used = 0;
        bool resolved = false;
    };

    GpuTimingManager(gpu::Device device, gpu::Queue queue, GpuTimingConfig config);
    std::optional<unsigned> free_slot() const;
    void write_timestamp(const gpu::CommandEncoder& encoder, const gpu::QuerySet& set, std::uint32_t index) const;
    Result<gpu::SubmissionIndex> submit_pending();
    Result<void> request_mapping(SubmittedTimingBatch& batch) const;

    gpu::Device device_;
    gpu::Queue queue_;
    GpuTimingConfig config_;
    bool timestamps_enabled_ = false;
    bool pipeline_stats_enabled_ = false;
    bool encoder_timestamps_ = false;
    double timestamp_period_ = 1.0;
    std::vector<TimingSlot> slots_ = std::vector<TimingSlot>(2);
    gpu::QuerySet stats_query_set_;
    std::shared_ptr<gpu::resources::TrackedBuffer> stats_resolve_;
    std::shared_ptr<gpu::resources::TrackedBuffer> stats_readback_;
    RecordingTimingBatch recording_;
    std::deque<std::unique_ptr<SubmittedTimingBatch>> submitted_;
};

}  // namespace qv::repro::timing
