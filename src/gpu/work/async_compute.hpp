// A table of compute passes submitted with a priority: at most a fixed number
// may be unfinished at once; queued passes execute in descending priority,
// each encoded into a command buffer of its own and submitted; callers wait
// for a pass with a time-out and read totals.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::work {

using ComputePassId = std::uint64_t;

// A resource a pass names as a barrier. WebGPU orders the accesses of
// submitted passes itself, so the scheduler only carries these.
struct ComputeBarrier {
    gpu::Buffer buffer;    // may be empty
    gpu::Texture texture;  // may be empty
};

struct ComputePassDescriptor {
    std::string label;
    std::vector<gpu::BindGroup> bind_groups;  // set at group indices 0, 1, ...
    std::vector<ComputeBarrier> barriers;
    gpu::ComputePipeline pipeline;
    std::uint32_t workgroups_x = 1;
    std::uint32_t workgroups_y = 1;
    std::uint32_t workgroups_z = 1;
    std::uint32_t priority = 0;  // larger runs earlier
};

enum class ComputePassState : std::uint8_t { Queued, Executing, Completed, Failed };

struct ComputePassStatus {
    ComputePassState state = ComputePassState::Queued;
    std::string error;  // the failure's display text, when Failed
};

struct ComputePassInfo {
    ComputePassDescriptor descriptor;
    ComputePassStatus status;
    std::optional<gpu::CommandBuffer> command_buffer;  // the submitted commands, once completed
    std::optional<std::chrono::steady_clock::time_point> started;
    std::optional<std::chrono::steady_clock::time_point> ended;
};

struct AsyncComputeConfig {
    std::string label = "async_compute";  // prefix of the encoder labels
    std::size_t max_concurrent_passes = 4;
    std::uint64_t timeout_ms = 1000;  // of waiting
};

struct AsyncComputeStats {
    std::size_t total_passes = 0;
    std::size_t completed_passes = 0;
    std::size_t failed_passes = 0;
    std::uint32_t total_workgroups = 0;  // over completed passes, wrapping
};

class AsyncComputeScheduler {
public:
    AsyncComputeScheduler(gpu::Device device, gpu::Queue queue, AsyncComputeConfig config);

    // Refuses ("Too many concurrent compute passes") while the queued and
    // executing passes reach the limit; the id is used up either way.
    Result<ComputePassId> submit_pass(ComputePassDescriptor descriptor);
    // Queued passes, highest priority first; equal priorities in id order.
    std::vector<std::pair<ComputePassId, std::uint32_t>> collect_queued_passes_by_priority() const;
    // Executes the queued passes in that order and returns the ids that
    // completed. A pass another thread took meanwhile is left to it.
    std::vector<ComputePassId> execute_queued_passes();
    // Encodes the pass (pipeline, bind groups, dispatch), submits it and
    // marks it Completed; a pass whose commands do not record cleanly is
    // marked Failed with the error's display text and nothing is submitted.
    Result<void> execute_pass(ComputePassId id);
    // Returns once the pass is Completed or Failed; an id not in the table
    // is an error ("Compute pass not found"), and so is waiting longer than
    // the configured time-out.
    Result<void> wait_for_completion(ComputePassId id) const;
    AsyncComputeStats stats() const;

    std::optional<ComputePassStatus> status(ComputePassId id) const;
    const AsyncComputeConfig& config() const noexcept { return config_; }

private:
    enum class Claim : std::uint8_t { Claimed, Missing, Taken };
    struct Work {
        std::string label;
        gpu::ComputePipeline pipeline;
        std::vector<gpu::BindGroup> bind_groups;
        std::uint32_t x = 0, y = 0, z = 0;
    };

    // Marks the pass Executing; with `only_queued`, a pass that is no longer
    // queued is not taken.
    Claim claim(ComputePassId id, bool only_queued, Work& work);
    Result<void> run(ComputePassId id, const Work& work);
    void fail(ComputePassId id, const Error& error);

    AsyncComputeConfig config_;
    gpu::Device device_;
    gpu::Queue queue_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<ComputePassId, ComputePassInfo> passes_;
    ComputePassId next_id_ = 0;
};

}  // namespace qv::gpu::work
