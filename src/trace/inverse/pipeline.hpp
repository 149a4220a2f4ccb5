// Every bind group layout and compute pipeline the inverse solver
// dispatches: the unchanged forward terrain primal with its publish and
// G-buffer entries, the inverse bookkeeping, loss and adjoint kernels and
// the edge kernel, all in one module appended to the forward kernel, and
// private copies of the two reservoir reuse passes. Pipeline layouts and
// modules are released once the pipelines exist.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::trace::inverse {

struct InverseLayouts {
    gpu::BindGroupLayout bgl0;                      // "inv-bgl0"
    gpu::BindGroupLayout bgl1_scene;                // "inv-bgl1-scene"
    gpu::BindGroupLayout bgl2_state;                // "inv-bgl2-state"
    gpu::BindGroupLayout bgl3_out;                  // "inv-bgl3-out"
    gpu::BindGroupLayout bgl3_edge_target;          // "inv-bgl3-edge-target"
    gpu::BindGroupLayout bgl2_gbuffer;              // "inv-bgl2-gbuffer"
    gpu::BindGroupLayout bgl2_certified_edge;       // "inv-bgl2-certified-edge"
    gpu::BindGroupLayout bgl2_score_spatial;        // "inv-bgl2-score-spatial"
    gpu::BindGroupLayout restir_bgl0;               // "inv-restir-bgl0"
    gpu::BindGroupLayout restir_bgl_empty;          // "inv-restir-bgl-empty"
    gpu::BindGroupLayout restir_bgl2_temporal;      // "inv-restir-bgl2-temporal"
    gpu::BindGroupLayout restir_bgl1_spatial_scene; // "inv-restir-bgl1-spatial-scene"
    gpu::BindGroupLayout restir_bgl2_spatial;       // "inv-restir-bgl2-spatial"
};

// The fifteen pipelines in creation order.
enum class InversePipeline : std::size_t {
    Terrain, TerrainPublish, TerrainGBuffer, Clear, ClearGrad, AccumMean, ReplayClear, WeightSnapshot, Loss, Shade,
    ScoreCandidate, ScoreSpatial, CertifiedEdge, RestirTemporal, RestirSpatial
};
inline constexpr std::size_t kInversePipelineCount = 15;

// What a pipeline was made from, kept for the dispatching code and tests.
struct InversePipelineInfo {
    std::string_view label;
    std::string_view entry_point;
    std::string_view layout_label;
    std::vector<std::string_view> group_layouts;  // the pipeline layout's groups, by label
};
const InversePipelineInfo& inverse_pipeline_info(InversePipeline which);

// The texts the three modules are made from; tests swap one.
struct InverseSources {
    std::string kernel;           // "inverse-pt": forward kernel, loss, shade, edge texts joined
    std::string restir_temporal;  // "inv-restir-temporal"
    std::string restir_spatial;   // "inv-restir-spatial"

    static InverseSources standard();
};

// The storage buffers one compute stage sees through the widest inverse
// layout: the four scene buffers of group 1 and the six of the state group.
inline constexpr std::uint32_t kInverseStorageBuffersPerStage = 10;
inline constexpr std::uint32_t kInverseStorageTexturesPerStage = 8;

// A Device error naming the first limit the device falls short of.
Result<void> check_inverse_device_limits(const gpu::Limits& limits);

class InversePipelines {
public:
    // Render "<label>: <what the device said>" for the first pipeline the
    // device refuses ("inv-restir-temporal: " / "inv-restir-spatial: " for
    // the reuse copies); nothing is kept of a refused set.
    static Result<InversePipelines> create(const gpu::Device& device);
    static Result<InversePipelines> create_from_sources(const gpu::Device& device, const InverseSources& sources);

    const InverseLayouts& layouts() const noexcept { return layouts_; }
    // What the kernel module was registered under ("inverse-pt", or
    // "inverse-pt#n" for another text), for recording its uses.
    const std::string& kernel_module_label() const noexcept { return kernel_module_label_; }
    const gpu::ComputePipeline& pipeline(InversePipeline which) const noexcept {
        return pipelines_[static_cast<std::size_t>(which)];
    }

private:
    InversePipelines() = default;

    InverseLayouts layouts_;
    std::string kernel_module_label_;
    std::array<gpu::ComputePipeline, kInversePipelineCount> pipelines_;
};

}  // namespace qv::trace::inverse
