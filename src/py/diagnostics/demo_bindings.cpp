// Demonstrations of engine machinery from Python: the last render graph's
// report, command recording on worker threads, and the compute-pass
// scheduler. Each demonstration builds its own recorder or scheduler and
// drops it before returning.
#include <memory>
#include <string>
#include <vector>

#include "context/gpu_context.hpp"
#include "gpu/bind_groups.hpp"
#include "gpu/wgpu_strings.hpp"
#include "gpu_work/async_compute.hpp"
#include "gpu_work/mt_recorder.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "render_graph/graph_builder.hpp"
#include "resources/shader_registry.hpp"
#include "resources/tracked.hpp"

namespace qv::py {

namespace {

constexpr std::uint64_t kDemoBufferSize = 4096;

[[noreturn]] void raise_runtime(const std::string& text) {
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    throw pyb::error_already_set();
}

// The recorder never prints; its completion line is this demonstration's.
void print_line(const std::string& line) {
    pyb::object out = pyb::module_::import("sys").attr("stdout");
    if (out.is_none()) return;
    out.attr("write")(line + "\n");
    out.attr("flush")();
}

pyb::list text_list(const std::vector<std::string>& texts) {
    pyb::list out;
    for (const auto& text : texts) out.append(pyb::str(text));
    return out;
}

pyb::dict c5_build_framegraph_report() {
    const render_graph::RendererGraphReport report = render_graph::last_graph_report();
    pyb::dict d;
    d["alias_reuse"] = report.metrics.aliased_resource_count != 0;
    d["barrier_ok"] = !report.labels.empty() && report.barrier_count != 0;
    d["labels"] = text_list(report.labels);
    d["barrier_count"] = report.barrier_count;
    d["cache_disabled_passes"] = text_list(report.cache_disabled_passes);
    return d;
}

std::shared_ptr<resources::TrackedBuffer> demo_buffer(const gpu::Device& device, const char* label,
                                                      WGPUBufferUsage usage) {
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = kDemoBufferSize;
    descriptor.usage = usage;
    return std::make_shared<resources::TrackedBuffer>(
        unwrap(resources::tracked_create_buffer(device, descriptor)));
}

pyb::dict c6_mt_record_demo() {
    const context::GpuContext* ctx = unwrap(context::try_ctx());
    auto source = demo_buffer(ctx->device(), "mt_src", WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
    auto destination = demo_buffer(ctx->device(), "mt_dst", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    std::vector<std::shared_ptr<const gpu_work::RecordingTask>> tasks;
    for (int i = 0; i < 2; ++i)
        tasks.push_back(std::make_shared<gpu_work::CopyTask>("copy" + std::to_string(i), source, destination,
                                                             kDemoBufferSize));

    gpu_work::MultiThreadConfig config;
    config.thread_count = 2;
    config.timeout_ms = 2000;
    config.enable_profiling = true;
    config.label = "mt_demo";
    auto recorder = gpu_work::MultiThreadRecorder::create(ctx->device(), ctx->queue(), config);
    if (!recorder.ok()) raise_runtime(recorder.error());
    auto recorded = recorder->record_parallel(tasks);
    if (!recorded.ok()) raise_runtime(recorded.error());
    if (recorded->elapsed_ms)
        print_line(gpu_work::completion_line(*recorded->elapsed_ms, recorded->buffers.size()));
    recorder->submit_buffers(std::move(recorded->buffers));

    pyb::dict d;
    d["thread_count"] = config.thread_count;
    d["status"] = "ok";
    return d;
}

pyb::dict c7_async_compute_demo() {
    const context::GpuContext* ctx = unwrap(context::try_ctx());
    const gpu::Device& device = ctx->device();
    gpu_work::AsyncComputeConfig config;
    config.label = "async_compute";
    config.max_concurrent_passes = 4;
    config.timeout_ms = 1000;
    gpu_work::AsyncComputeScheduler scheduler(device, ctx->queue(), config);

    auto shader = unwrap(shader_registry::create_labeled_shader_module(device, "c7_trivial_compute",
                                                                       "@compute @workgroup_size(1) fn main() {}"));
    gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "c7_compute_layout", {}).value();
    WGPUComputePipelineDescriptor pipeline_descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_descriptor.label = gpu::to_wgpu("c7_compute_pipeline");
    pipeline_descriptor.layout = layout.get();
    pipeline_descriptor.compute.module = shader.module.get();
    pipeline_descriptor.compute.entryPoint = gpu::to_wgpu("main");
    auto pipeline = shader_registry::try_create_compute_pipeline_scoped(device, pipeline_descriptor);
    if (!pipeline.ok()) raise(RenderError::render("c7 compute pipeline creation failed: " + pipeline.error()));

    gpu_work::ComputePassDescriptor pass;
    pass.label = "trivial";
    pass.pipeline = std::move(pipeline).value();
    pass.workgroups_x = pass.workgroups_y = pass.workgroups_z = 1;
    pass.priority = 1;
    const gpu_work::ComputePassId id = unwrap(scheduler.submit_pass(std::move(pass)));
    (void)scheduler.execute_queued_passes();
    unwrap(scheduler.wait_for_completion(id));
    const gpu_work::AsyncComputeStats stats = scheduler.stats();

    pyb::dict d;
    d["total_passes"] = stats.total_passes;
    d["completed_passes"] = stats.completed_passes;
    d["failed_passes"] = stats.failed_passes;
    d["total_workgroups"] = stats.total_workgroups;
    d["status"] = "ok";
    return d;
}

}  // namespace

void contribute_demos(BindingCatalog& catalog) {
    add_nullary_function(catalog, "c5_build_framegraph_report", &c5_build_framegraph_report);
    add_nullary_function(catalog, "c6_mt_record_demo", &c6_mt_record_demo);
    add_nullary_function(catalog, "c7_async_compute_demo", &c7_async_compute_demo);
}

}  // namespace qv::py
