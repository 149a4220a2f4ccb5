// Declaring a frame's passes and resources and compiling them into a plan:
// dependencies, a deterministic execution order, usage transitions and an
// advisory aliasing analysis.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "foundation/core/error.hpp"
#include "gpu/render_graph/plan.hpp"
#include "gpu/render_graph/types.hpp"

namespace qv::gpu::render_graph {

class RendererGraphBuilder {
public:
    using PassSetup = std::function<Result<void>(PassDesc&)>;

    ResourceHandle add_resource(ResourceDesc desc);
    // The setup routine fills the pass's reads, writes and descriptors. A
    // refused pass still uses up its handle number.
    Result<PassHandle> add_pass(std::string_view label, const PassSetup& setup);
    // Consumes the builder. Publishes the report of the compiled graph.
    Result<RendererGraphPlan> compile() &&;

    const std::map<ResourceHandle, ResourceInfo>& resources() const { return resources_; }
    const std::map<PassHandle, PassInfo>& passes() const { return passes_; }

private:
    void build_dependencies();
    void analyse_aliasing(FrameGraphMetrics& metrics);
    Result<std::vector<PassHandle>> topological_order() const;
    std::vector<ResourceBarrier> derive_barriers(const std::vector<PassHandle>& order) const;

    std::map<ResourceHandle, ResourceInfo> resources_;
    std::map<PassHandle, PassInfo> passes_;
    std::uint64_t next_resource_id_ = 0;
    std::uint64_t next_pass_id_ = 0;
};

// What the most recent successful compilation in the process looked like.
struct RendererGraphReport {
    std::vector<std::string> labels;
    std::vector<std::string> cache_disabled_passes;
    FrameGraphMetrics metrics;
    std::uint64_t barrier_count = 0;
};

RendererGraphReport last_graph_report();

}  // namespace qv::gpu::render_graph
