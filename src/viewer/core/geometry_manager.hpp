// The viewer's geometry group: the G-buffer, overlay, composite and
// shadow-depth pipelines (none without the effects manager), the shadow
// cascades' bind groups, the composite's uniform and bind-group cache, and
// what the last geometry stage reported (its gates, the passes drawn, the
// texture the composite showed).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/core/composite_pipelines.hpp"
#include "viewer/core/gate_flags.hpp"
#include "viewer/core/geometry_pipelines.hpp"

namespace qv::viewer {

class GeometryManager {
public:
    // The composite's bind groups, keyed by the five objects each one is
    // made over (sky, depth, fog, params buffer, source).
    using CompositeGroups = std::vector<std::pair<std::array<const void*, 5>, gpu::BindGroup>>;

    std::optional<GeometryPipelines>& pipelines() { return geometry_; }
    const std::optional<GeometryPipelines>& pipelines() const { return geometry_; }
    std::optional<CompositePipeline>& composite() { return composite_; }
    const std::optional<CompositePipeline>& composite() const { return composite_; }
    std::optional<ShadowDepthPipeline>& shadow_depth() { return shadow_depth_; }
    const std::optional<ShadowDepthPipeline>& shadow_depth() const { return shadow_depth_; }
    // One per cascade slot, over that slot of the depth camera buffer.
    std::vector<gpu::BindGroup>& shadow_bind_groups() { return shadow_bind_groups_; }
    const std::vector<gpu::BindGroup>& shadow_bind_groups() const { return shadow_bind_groups_; }

    std::optional<gpu::resources::TrackedBuffer>& composite_uniform() { return comp_uniform_; }
    CompositeGroups& composite_bind_groups() { return comp_bind_groups_; }

    std::optional<GateFlags>& last_gates() { return last_gates_; }
    const std::optional<GateFlags>& last_gates() const { return last_gates_; }
    // Whether the first failing gate was printed (only once per viewer).
    bool& render_gate_reported() { return render_gate_reported_; }
    std::uint64_t& overlay_draw_count() { return overlay_draw_count_; }
    std::uint64_t overlay_draw_count() const { return overlay_draw_count_; }
    std::uint64_t& geometry_pass_count() { return geometry_pass_count_; }
    std::uint64_t geometry_pass_count() const { return geometry_pass_count_; }
    std::string& last_composite_source() { return last_composite_source_; }
    const std::string& last_composite_source() const { return last_composite_source_; }

    // The composite's cached groups and uniform, released early in the
    // teardown (before the mesh's objects).
    void release_composite_groups() {
        comp_bind_groups_.clear();
        comp_uniform_.reset();
    }
    // The pipelines, after the GI baseline and before the shadow map.
    void release_pipelines() {
        shadow_bind_groups_.clear();
        shadow_depth_.reset();
        composite_.reset();
        geometry_.reset();
    }

private:
    std::optional<GeometryPipelines> geometry_;
    std::optional<CompositePipeline> composite_;
    std::optional<ShadowDepthPipeline> shadow_depth_;
    std::vector<gpu::BindGroup> shadow_bind_groups_;
    std::optional<gpu::resources::TrackedBuffer> comp_uniform_;
    CompositeGroups comp_bind_groups_;
    std::optional<GateFlags> last_gates_;
    bool render_gate_reported_ = false;
    std::uint64_t overlay_draw_count_ = 0;
    std::uint64_t geometry_pass_count_ = 0;
    std::string last_composite_source_;
};

}  // namespace qv::viewer
