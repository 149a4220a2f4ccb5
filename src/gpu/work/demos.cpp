/*
 * Drives the multi-threaded recorder and the compute pass scheduler once each with small fixed
 * inputs. On the recording side, create() allocates two buffers that run() hands to two copy
 * tasks; it records them on a fresh recorder, formats the timing line and submits. On the compute
 * side, run_async_compute_demo() builds a pipeline and passes it to run_compute_pass_demo(), which
 * queues, executes and awaits the pass before reading its status. Errors along the way return
 * early, except that a pass which ended badly is described inside the outcome.
 */
#include "gpu/work/demos.hpp"

#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::gpu::work {

namespace {

// Wraps the buffer in a shared_ptr because both copy tasks and the demo itself hold it at the same
// time.
Result<std::shared_ptr<gpu::resources::TrackedBuffer>> demo_buffer(const gpu::Device& device, const char* label,
                                                              WGPUBufferUsage usage) {
    auto buffer = gpu::resources::tracked_create_buffer(device, {.label = label, .size = kDemoBufferSize, .usage = usage});
    QV_TRY(buffer);
    return std::make_shared<gpu::resources::TrackedBuffer>(std::move(buffer).value());
}

}  // namespace

MtRecordDemo::MtRecordDemo(gpu::Device device, gpu::Queue queue, std::shared_ptr<gpu::resources::TrackedBuffer> source,
                           std::shared_ptr<gpu::resources::TrackedBuffer> destination)
    : device_(std::move(device)),
      queue_(std::move(queue)),
      source_(std::move(source)),
      destination_(std::move(destination)) {}

Result<MtRecordDemo> MtRecordDemo::create(gpu::Device device, gpu::Queue queue) {
    // WebGPU pairs MapWrite only with CopySrc and MapRead only with CopyDst, so the two ends of
    // the copy need separate buffers.
    auto source = demo_buffer(device, "mt_src", WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
    QV_TRY(source);
    auto destination = demo_buffer(device, "mt_dst", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    QV_TRY(destination);
    return MtRecordDemo(std::move(device), std::move(queue), std::move(source).value(), std::move(destination).value());
}

Result<MtRecordDemo::Outcome> MtRecordDemo::run() const {
    std::vector<std::shared_ptr<const RecordingTask>> tasks;
    // Both tasks copy the same 4096 bytes between the same two buffers, so the result does not
    // depend on which command buffer comes first.
    for (int i = 0; i < 2; ++i)
        tasks.push_back(std::make_shared<CopyTask>("copy" + std::to_string(i), source_, destination_, kDemoBufferSize));

    MultiThreadConfig config;
    config.thread_count = 2;
    config.timeout_ms = 2000;
    config.enable_profiling = true;
    config.label = "mt_demo";
    auto recorder = MultiThreadRecorder::create(device_, queue_, config);
    QV_TRY(recorder);
    auto recorded = recorder->record_parallel(tasks);
    QV_TRY(recorded);
    Outcome outcome;
    outcome.thread_count = config.thread_count;
    // Must come before the submission below, which moves the buffers out; the task count in the
    // line is read from their number.
    if (recorded->elapsed_ms) outcome.completion_line = completion_line(*recorded->elapsed_ms, recorded->buffers.size());
    recorder->submit_buffers(std::move(recorded->buffers));
    return outcome;
}

Result<AsyncComputeDemoOutcome> run_compute_pass_demo(const gpu::Device& device, const gpu::Queue& queue,
                                                      ComputePassDescriptor pass) {
    AsyncComputeConfig config;
    config.label = "async_compute";
    config.max_concurrent_passes = 4;
    config.timeout_ms = 1000;
    AsyncComputeScheduler scheduler(device, queue, config);

    auto id = scheduler.submit_pass(std::move(pass));
    QV_TRY(id);
    scheduler.execute_queued_passes();
    QV_TRY(scheduler.wait_for_completion(*id));

    AsyncComputeDemoOutcome outcome;
    // Read after the wait, so the totals already take in this pass.
    outcome.stats = scheduler.stats();
    const std::optional<ComputePassStatus> status = scheduler.status(*id);
    // An unknown id or an unsuccessful state still returns a value, so the caller gets the
    // statistics along with the failure text.
    if (!status) {
        outcome.failure = Error::render("Compute pass not found").display();
    } else if (status->state != ComputePassState::Completed) {
        outcome.failure = status->error;
    }
    return outcome;
}

Result<AsyncComputeDemoOutcome> run_async_compute_demo(const gpu::Device& device, const gpu::Queue& queue) {
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "c7_trivial_compute",
                                                                "@compute @workgroup_size(1) fn main() {}");
    QV_TRY(shader);
    // The shader declares no bindings, hence the empty list of bind group layouts.
    auto layout = gpu::create_pipeline_layout(device, "c7_compute_layout", {});
    QV_TRY(layout);
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "c7_compute_pipeline", .layout = *layout, .compute = {shader->module, "main"}});
    if (!pipeline.ok())
        return unexpected(Error::render("c7 compute pipeline creation failed: " + pipeline.error().message()));

    ComputePassDescriptor pass;
    pass.label = "trivial";
    pass.pipeline = std::move(pipeline).value();
    // One group in each dimension with a workgroup size of 1 makes exactly one shader invocation.
    pass.workgroups_x = pass.workgroups_y = pass.workgroups_z = 1;
    pass.priority = 1;
    return run_compute_pass_demo(device, queue, std::move(pass));
}

}  // namespace qv::gpu::work
