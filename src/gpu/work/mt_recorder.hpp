// Recording the GPU work of independent tasks on several threads at once:
// each task records into a command encoder of its own on a pool worker, and
// the finished command buffers are collected (with a time-out) for one
// submission on the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/work/thread_pool.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::work {

struct MultiThreadConfig {
    std::size_t thread_count = 2;
    std::uint64_t timeout_ms = 2000;  // of result collection
    bool enable_profiling = true;     // measure recording times
    std::string label = "mt_demo";    // prefix of every encoder label
};

// Work recorded into one encoder; shared with the worker that runs it.
class RecordingTask {
public:
    virtual ~RecordingTask() = default;
    virtual Result<void> record(const gpu::CommandEncoder& encoder) const = 0;
};

// Copies `size` bytes from offset 0 of the source to offset 0 of the
// destination (CopySrc and CopyDst usages, at least `size` bytes each).
class CopyTask : public RecordingTask {
public:
    CopyTask(std::string name, std::shared_ptr<gpu::resources::TrackedBuffer> source,
             std::shared_ptr<gpu::resources::TrackedBuffer> destination, std::uint64_t size);
    Result<void> record(const gpu::CommandEncoder& encoder) const override;
    const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
    std::shared_ptr<gpu::resources::TrackedBuffer> source_;
    std::shared_ptr<gpu::resources::TrackedBuffer> destination_;
    std::uint64_t size_;
};

struct ThreadCommandBuffer {
    gpu::CommandBuffer commands;
    std::string label;             // of the encoder: "<label>_<index>_thread_ThreadId(<n>)"
    std::uint64_t thread_id = 0;   // current_thread_number() of the recording thread
    std::size_t task_index = 0;
    float recording_ms = 0.0f;     // whole milliseconds; 0 without profiling
};

struct ParallelRecording {
    std::vector<ThreadCommandBuffer> buffers;  // in arrival order
    // Whole milliseconds the call took, when profiling.
    std::optional<std::uint64_t> elapsed_ms;
};

// "Multi-thread recording completed in {ms}ms with {tasks} tasks": the line
// a caller may print after a profiled recording. Library code never prints it.
std::string completion_line(std::uint64_t elapsed_ms, std::size_t tasks);

class MultiThreadRecorder {
public:
    // Starts the pool of `thread_count` workers.
    static Result<MultiThreadRecorder> create(gpu::Device device, gpu::Queue queue, MultiThreadConfig config);

    // Records every task on the pool. Fails with the first task error
    // (including a recording that does not finish cleanly, and a job that
    // threw on its worker), with "Failed to submit task to thread pool", or
    // with "Timeout waiting for multi-threaded command recording"; what was
    // collected is then dropped.
    Result<ParallelRecording> record_parallel(
        const std::vector<std::shared_ptr<const RecordingTask>>& tasks) const;
    // One submission of all command buffers, in list order.
    gpu::SubmissionIndex submit_buffers(std::vector<ThreadCommandBuffer> buffers) const;

    const MultiThreadConfig& config() const noexcept { return config_; }

private:
    MultiThreadRecorder(gpu::Device device, gpu::Queue queue, MultiThreadConfig config,
                        std::unique_ptr<ThreadPool> pool);

    MultiThreadConfig config_;
    gpu::Device device_;
    gpu::Queue queue_;
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace qv::gpu::work
