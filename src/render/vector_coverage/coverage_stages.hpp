// The three compute passes of the analytic coverage rasteriser and the
// buffers each needs for one render: binning of the boundary pieces into
// 16 x 16 tiles (a device-side check of the host's measurement), the exact
// per-(layer, pixel) area raster, and the layer-order resolve. The four
// error words live with the bins and are shared by all three passes:
//   0 a tile overflowed, 1 an unusable active list or dispatch record,
//   2 a pixel ran out of break values, 3 stage markers (1 raster, 2 resolve).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"
#include "vector/coverage/compiled_scene.hpp"

namespace qv::render::vector_coverage {

inline constexpr std::uint64_t kCoverageRenderBudget = 536870912;  // 512 MiB

struct CoverageBins {
    gpu::resources::TrackedBuffer primitives;
    gpu::resources::TrackedBuffer tile_counts;
    gpu::resources::TrackedBuffer tile_indices;
    gpu::resources::TrackedBuffer error_words;
    gpu::resources::TrackedBuffer params;
    gpu::BindGroup bind_group;
    qv::vector::coverage::BinLayout layout;
    std::uint32_t primitive_count = 0;
    std::uint64_t tile_counter_bytes = 4;  // max(tiles of every layer * 4, 4)
};

class CoverageBinner {
public:
    static Result<CoverageBinner> create(const gpu::Device& device);
    Result<CoverageBins> create_bins(const gpu::Device& device, const qv::vector::coverage::CoverageGeometry& geometry,
                                     const qv::vector::coverage::BinLayout& layout) const;
    // Clears the counters and error words first, so a resubmission counts
    // from zero; records no pass for zero records.
    void encode(const gpu::CommandEncoder& encoder, const CoverageBins& bins, std::uint32_t primitive_count) const;

private:
    CoverageBinner(gpu::resources::shader_registry::LabeledShaderModule shader, gpu::BindGroupLayout layout,
                   gpu::ComputePipeline pipeline)
        : shader_(std::move(shader)), layout_(std::move(layout)), pipeline_(std::move(pipeline)) {}
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
};

// One dispatch of a stage over a window of its list: the window's own
// parameters and bind group (the list, and for the resolve the output,
// bound from the window's aligned start), and its item count.
struct CoverageWindow {
    gpu::resources::TrackedBuffer params;
    gpu::BindGroup group;
    std::uint32_t count = 0;
    bool simple = false;
    bool dense = false;  // pixels whose row band holds more than an active list
};

// Items of one dispatch: within the device's storage binding (at `bytes`
// an item, with room for the offset's alignment) and its workgroups a
// dimension, a multiple of the items the offset alignment spans.
struct CoverageWindowLimits {
    std::uint64_t items = 0;
    std::uint64_t alignment_items = 1;
};
CoverageWindowLimits coverage_window_limits(const gpu::Limits& limits, std::uint64_t bytes);

// One band's raster buffers: its pixels are the band's rows.
struct CoverageRasterResources {
    qv::vector::coverage::RowBand band;
    gpu::resources::TrackedBuffer baselines;
    gpu::resources::TrackedBuffer layer_rules;
    gpu::resources::TrackedBuffer pixel_dispatch;
    gpu::resources::TrackedBuffer pixel_components;
    gpu::resources::TrackedBuffer components;
    gpu::resources::TrackedBuffer resolve_pixels;
    gpu::resources::TrackedBuffer output;
    // The simple-capsule windows first, then the general ones.
    std::vector<CoverageWindow> windows;
    std::vector<std::uint32_t> resolve_pixel_list;  // the host's copy, for the resolve's windows
    std::uint32_t dispatch_count = 0;
    std::uint32_t simple_count = 0;
    std::uint32_t generic_count = 0;
    std::uint32_t resolve_pixel_count = 0;
    std::uint64_t coverage_bytes = 0;
    std::uint64_t total_bytes = 0;  // bins, raster lists, output and parameters
};

// The byte total of the raster's buffers on top of the bins, checked against
// the budget: the "vector_coverage_raster_budget: ..." refusals.
Result<std::uint64_t> raster_required_bytes(const qv::vector::coverage::CoverageGeometry& geometry,
                                            const qv::vector::coverage::BinLayout& layout,
                                            const qv::vector::coverage::CoverageRasterPlan& plan);

class CoverageRasterizer {
public:
    static Result<CoverageRasterizer> create(const gpu::Device& device);
    // Checks the budget and the u32 ranges before making any buffer.
    Result<CoverageRasterResources> prepare_compiled(const gpu::Device& device, const CoverageBins& bins,
                                                     const qv::vector::coverage::CoverageGeometry& geometry,
                                                     const qv::vector::coverage::CoverageRasterPlan& plan) const;
    void encode(const gpu::CommandEncoder& encoder, const CoverageRasterResources& resources) const;

private:
    CoverageRasterizer(gpu::resources::shader_registry::LabeledShaderModule shader, gpu::BindGroupLayout layout,
                       gpu::ComputePipeline general, gpu::ComputePipeline simple, gpu::ComputePipeline dense,
                       gpu::ComputePipeline dense_sum)
        : shader_(std::move(shader)), layout_(std::move(layout)), general_(std::move(general)),
          simple_(std::move(simple)), dense_(std::move(dense)), dense_sum_(std::move(dense_sum)) {}
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline general_;
    gpu::ComputePipeline simple_;
    gpu::ComputePipeline dense_;
    gpu::ComputePipeline dense_sum_;
};

struct CoverageResolveResources {
    gpu::resources::TrackedBuffer output;
    gpu::resources::TrackedBuffer layer_colors;
    std::vector<CoverageWindow> windows;
    std::uint32_t resolve_pixel_count = 0;
    std::uint64_t output_bytes = 0;
    std::uint64_t total_bytes = 0;  // the raster total plus this stage's buffers
};

class CoverageResolver {
public:
    static Result<CoverageResolver> create(const gpu::Device& device);
    Result<CoverageResolveResources> prepare(const gpu::Device& device, const CoverageBins& bins,
                                             const CoverageRasterResources& raster,
                                             const qv::vector::coverage::CoverageGeometry& geometry) const;
    void encode(const gpu::CommandEncoder& encoder, const CoverageResolveResources& resources) const;

private:
    CoverageResolver(gpu::resources::shader_registry::LabeledShaderModule shader, gpu::BindGroupLayout layout,
                     gpu::ComputePipeline pipeline)
        : shader_(std::move(shader)), layout_(std::move(layout)), pipeline_(std::move(pipeline)) {}
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
};

}  // namespace qv::render::vector_coverage
