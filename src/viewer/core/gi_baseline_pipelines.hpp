// The two compute pipelines of the GI baseline: the copy of the lit image
// into the half-float baseline, and its split into a diffuse and a
// specular share by the G-buffer's metallic value. Made whether or not the
// screen-space effects exist (the GI re-execution of the verification
// captures dispatches them); the images they fill are viewport targets.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

struct GiBaselinePipelines {
    gpu::BindGroupLayout baseline_layout;            // "viewer.gi.baseline.bgl": lit, hdr
    std::optional<gpu::ComputePipeline> baseline;    // "viewer.gi.baseline.pipeline"
    gpu::BindGroupLayout split_layout;               // "viewer.gi.split.bgl": lit, normal, material, diff, spec
    std::optional<gpu::ComputePipeline> split;       // "viewer.gi.split.pipeline"
};

// Baseline layout, shader, pipeline layout, pipeline, then the same for the
// split; a refused shader or pipeline is recorded and left out, a refused
// layout is the error.
Result<GiBaselinePipelines> create_gi_baseline_pipelines(const gpu::Device& device);

// Records the copy of `lit` (width x height, any float texture) into `hdr`
// (an Rgba16Float storage image at least that large): compute pass
// "viewer.gi.baseline.copy" over whole 8 x 8 groups. Nothing is recorded
// without the pipeline; a bind group the device refuses is the error.
Result<void> record_gi_baseline_copy(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                     const GiBaselinePipelines& pipelines, const gpu::TextureView& lit,
                                     const gpu::TextureView& hdr, std::uint32_t width, std::uint32_t height);

// Records the split of `lit` into `diffuse` and `specular` by the metallic
// value in `material`'s alpha (`normal` is bound, not read): compute pass
// "viewer.gi.baseline.split". Same rules as the copy.
Result<void> record_gi_baseline_split(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                      const GiBaselinePipelines& pipelines, const gpu::TextureView& lit,
                                      const gpu::TextureView& normal, const gpu::TextureView& material,
                                      const gpu::TextureView& diffuse, const gpu::TextureView& specular,
                                      std::uint32_t width, std::uint32_t height);

}  // namespace qv::viewer
