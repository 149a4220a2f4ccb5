// Demonstrations of engine machinery from Python: the last render graph's
// report, command recording on worker threads, and the compute-pass
// scheduler. Each demonstration builds its own recorder or scheduler and
// drops it before returning.
#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "gpu/work/demos.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "gpu/render_graph/graph_builder.hpp"

namespace qv::py::diagnostics {

namespace {

// The recorder never prints; its completion line is this demonstration's.
void print_line(const std::string& line) {
    pyb::object out = pyb::module_::import("sys").attr("stdout");
    if (out.is_none()) return;
    out.attr("write")(line + "\n");
    out.attr("flush")();
}

pyb::dict c5_build_framegraph_report() {
    const gpu::render_graph::RendererGraphReport report = gpu::render_graph::last_graph_report();
    pyb::dict d;
    d["alias_reuse"] = report.metrics.aliased_resource_count != 0;
    d["barrier_ok"] = !report.labels.empty() && report.barrier_count != 0;
    d["labels"] = text_list(report.labels);
    d["barrier_count"] = report.barrier_count;
    d["cache_disabled_passes"] = text_list(report.cache_disabled_passes);
    return d;
}

pyb::dict c6_mt_record_demo() {
    const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
    const gpu::work::MtRecordDemo demo = unwrap(gpu::work::MtRecordDemo::create(ctx->device(), ctx->queue()));
    const gpu::work::MtRecordDemo::Outcome outcome = unwrap(demo.run(), ErrorText::Full);
    if (outcome.completion_line) print_line(*outcome.completion_line);

    pyb::dict d;
    d["thread_count"] = outcome.thread_count;
    d["status"] = "ok";
    return d;
}

pyb::dict c7_async_compute_demo() {
    const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
    const gpu::work::AsyncComputeDemoOutcome outcome =
        unwrap(gpu::work::run_async_compute_demo(ctx->device(), ctx->queue()));
    const gpu::work::AsyncComputeStats& stats = outcome.stats;

    pyb::dict d;
    d["total_passes"] = stats.total_passes;
    d["completed_passes"] = stats.completed_passes;
    d["failed_passes"] = stats.failed_passes;
    d["total_workgroups"] = stats.total_workgroups;
    // The scheduler's own outcome: a pass that failed is not reported as ok.
    d["status"] = outcome.failure ? "failed" : "ok";
    if (outcome.failure) d["error"] = *outcome.failure;
    return d;
}

}  // namespace

void contribute_demos(BindingCatalog& catalog) {
    add_nullary_function(catalog, "c5_build_framegraph_report", &c5_build_framegraph_report);
    add_nullary_function(catalog, "c6_mt_record_demo", &c6_mt_record_demo);
    add_nullary_function(catalog, "c7_async_compute_demo", &c7_async_compute_demo);
}

}  // namespace qv::py::diagnostics
