// Small declarations shared by the render graph tests.
#pragma once

#include <initializer_list>

#include "gpu/render_graph/graph_builder.hpp"

namespace qv::gpu::render_graph::testing {

// Leaves size, usage, format and the transient and aliasable flags at their defaults, so a test
// about sharing memory has to build its own descriptor.
inline ResourceHandle texture(RendererGraphBuilder& b, const char* label, ResourceClass c = ResourceClass::ColorTarget,
                              std::uint32_t side = 4) {
    ResourceDesc d;
    d.label = label;
    d.extent = Extent3d{side, side, 1};
    d.resource_class = c;
    return b.add_resource(d);
}

// Hands back add_pass's result unchecked, so callers can test refusals too.
inline Result<PassHandle> pass(RendererGraphBuilder& b, const char* label,
                                     std::initializer_list<ResourceHandle> reads,
                                     std::initializer_list<ResourceHandle> writes) {
    return b.add_pass(label, [&](PassDesc& d) -> Result<void> {
        d.reads = reads;
        d.writes = writes;
        // One byte is enough: add_pass refuses an empty pipeline descriptor.
        d.pipeline_descriptor = {1};
        return {};
    });
}

}  // namespace qv::gpu::render_graph::testing
