// A compiled render graph and the checks that keep its execution honest:
// every pass announces itself and must be the next one compiled, and the
// plan refuses to finish with passes missing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/render_graph/types.hpp"

namespace qv::gpu::render_graph {

class RendererGraphPlan {
public:
    std::vector<std::string> pass_order;
    std::vector<ResourceBarrier> barriers;
    std::map<std::string, PassDesc, std::less<>> pass_descs;
    std::map<std::string, PassHandle, std::less<>> pass_handles;
    std::map<ResourceHandle, ResourceInfo> resources;
    FrameGraphMetrics metrics;
    std::uint64_t cursor = 0;

    // The named pass is about to run: it must be the next compiled one.
    Result<void> advance(std::string_view label);
    // The barriers compiled for the pass, in plan order (empty for an unknown label).
    std::vector<const ResourceBarrier*> barriers_before(std::string_view label) const;
    // Announces the pass, then runs the body with its barriers.
    template <class Body>
    auto execute_with_barriers(std::string_view label, Body&& body)
        -> decltype(body(std::declval<const std::vector<const ResourceBarrier*>&>())) {
        using Out = decltype(body(std::declval<const std::vector<const ResourceBarrier*>&>()));
        auto announced = advance(label);
        if (!announced.ok()) return Out(unexpected(std::move(announced).error()));
        const auto list = barriers_before(label);
        return body(list);
    }
    // Succeeds once every compiled pass has run.
    Result<void> finish() &&;
    RendererGraphPlan clone() const { return *this; }
};

}  // namespace qv::gpu::render_graph
