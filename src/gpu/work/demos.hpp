// The demonstrations of the GPU work machinery that the Python module runs:
// two buffer copies recorded on two worker threads, and one trivial compute
// pass through the pass scheduler. Each builds its own recorder or scheduler
// and drops it before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/work/async_compute.hpp"
#include "gpu/work/mt_recorder.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::work {

inline constexpr std::uint64_t kDemoBufferSize = 4096;

// The recording demonstration: tracked buffers "mt_src" (map-write, copy
// source) and "mt_dst" (map-read, copy destination) of 4096 bytes, counted
// against the host-visible budget while the demonstration lives.
class MtRecordDemo {
public:
    static Result<MtRecordDemo> create(gpu::Device device, gpu::Queue queue);

    struct Outcome {
        std::size_t thread_count = 0;
        // "Multi-thread recording completed in ...": the line a caller shows.
        std::optional<std::string> completion_line;
    };

    // Records the copies "copy0" and "copy1" on a recorder "mt_demo" of two
    // workers (time-out 2000 ms, profiling on) and submits them in one
    // submission, without waiting for the GPU. Fails with the recorder's
    // error.
    Result<Outcome> run() const;

private:
    MtRecordDemo(gpu::Device device, gpu::Queue queue, std::shared_ptr<gpu::resources::TrackedBuffer> source,
                 std::shared_ptr<gpu::resources::TrackedBuffer> destination);

    gpu::Device device_;
    gpu::Queue queue_;
    std::shared_ptr<gpu::resources::TrackedBuffer> source_;
    std::shared_ptr<gpu::resources::TrackedBuffer> destination_;
};

struct AsyncComputeDemoOutcome {
    AsyncComputeStats stats;
    // The display text of the pass's failure; nothing when it completed.
    std::optional<std::string> failure;
};

// Runs `pass` through a scheduler "async_compute" (at most 4 passes at once,
// waits of up to 1000 ms): submitted, executed with the queued passes, waited
// for. A refused submission or a wait that times out is the error; a pass
// that ran and failed is reported in the outcome with the totals.
Result<AsyncComputeDemoOutcome> run_compute_pass_demo(const gpu::Device& device, const gpu::Queue& queue,
                                                      ComputePassDescriptor pass);

// The demonstration's own pass: the trivial compute shader
// "c7_trivial_compute" with the pipeline "c7_compute_pipeline" (layout
// "c7_compute_layout"), one workgroup, priority 1, run as above.
Result<AsyncComputeDemoOutcome> run_async_compute_demo(const gpu::Device& device, const gpu::Queue& queue);

}  // namespace qv::gpu::work
