// Running a compiled plan on the GPU: the real objects bound to the declared
// resources, checked against the declaration; the check that a pass has
// everything it touches bound before it runs; and tight readbacks of bound
// textures, which the render cache stores as pass outputs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/plan.hpp"
#include "gpu/render_graph/types.hpp"
#include "gpu/resources/texture_size.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::render_graph {

// A bound GPU object, shared with its other holders.
using RendererGraphResource =
    std::variant<std::shared_ptr<gpu::resources::TrackedTexture>, std::shared_ptr<gpu::resources::TrackedBuffer>>;

inline constexpr const char* kTextureReadbackLabel = "framegraph.texture.readback";

class RendererGraphExecution {
public:
    RendererGraphExecution(RendererGraphPlan plan, gpu::Device device, gpu::Queue queue);

    RendererGraphPlan& plan() noexcept { return plan_; }
    const RendererGraphPlan& plan() const noexcept { return plan_; }
    const std::map<ResourceHandle, RendererGraphResource>& bindings() const noexcept { return bindings_; }
    std::uint64_t readback_submissions() const noexcept { return readback_submissions_; }

    // A refused binding leaves the bindings as they were; an accepted one
    // replaces whatever the handle held.
    Result<void> bind_texture(ResourceHandle handle, std::shared_ptr<gpu::resources::TrackedTexture> texture);
    Result<void> bind_buffer(ResourceHandle handle, std::shared_ptr<gpu::resources::TrackedBuffer> buffer);
    // The handle must be declared, and a buffer class exactly when a buffer
    // is being bound.
    static Result<void> validate_binding(const std::map<ResourceHandle, ResourceInfo>& resources,
                                               ResourceHandle handle, bool expect_buffer);
    // Everything the pass reads or writes must be bound.
    Result<void> validate_pass_resources(std::string_view label) const;

    // Copies mip level 0 of the bound texture (width x height x layers, from
    // the origin, in the given aspect) and returns its texels without row
    // padding, layer by layer, top row first. Rows are sized by the texture
    // format's own texel (or block) size in that aspect. Blocks the calling
    // thread until the GPU is done.
    Result<std::vector<std::uint8_t>> read_texture_tight(ResourceHandle handle, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t layers,
                                                               WGPUTextureAspect aspect);

    // Finishes the plan and releases the device, queue and bindings whatever
    // the outcome; returns how many readback copies were submitted.
    Result<std::uint64_t> finish() &&;

private:
    RendererGraphPlan plan_;
    gpu::Device device_;
    gpu::Queue queue_;
    std::map<ResourceHandle, RendererGraphResource> bindings_;
    std::uint64_t readback_submissions_ = 0;
};

// Bytes and footprint of one copyable texel block of a format in an aspect;
// none when that aspect cannot be copied out (Depth24Plus depth, both
// aspects of a combined depth-stencil format at once, a missing aspect).
std::optional<gpu::resources::TexelBlock> copyable_texel_block(WGPUTextureFormat format, WGPUTextureAspect aspect) noexcept;

// The padded layout of a tight readback: bytes per row (a multiple of 256)
// and rows per image, in texel blocks.
struct ReadbackLayout {
    std::uint64_t row_bytes = 0;
    std::uint32_t padded_row_bytes = 0;
    std::uint32_t rows_per_image = 0;
    std::uint64_t staging_bytes = 0;
};

// Fails with "graph texture row size overflow" when a padded row would not
// fit in 32 bits, and "graph texture readback size overflow" when the whole
// copy would not fit in 64.
Result<ReadbackLayout> readback_layout(gpu::resources::TexelBlock block, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t layers);

}  // namespace qv::gpu::render_graph
