// Writing depth values back into a depth texture (which cannot be the
// destination of a copy in WebGPU) through an r32float texture and a
// full-screen pass that writes depth: the pass cache's restore of a depth
// pass, and any caller that puts host depth on the GPU.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::depth_restore {

// Tight rows, layer after layer, top row first.
struct RestoredImage {
    std::span<const std::uint8_t> texels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 1;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;  // what the texels were read from
};

// The full-screen depth writer, made once per device.
class DepthRestorer {
public:
    static Result<DepthRestorer> create(const gpu::Device& device);

    // Uploads the 32-bit float values to an r32float array and draws each
    // layer into the matching layer of `target` (a Depth32Float texture with
    // render-attachment usage), then submits.
    Result<void> restore(const gpu::Device& device, const gpu::Queue& queue, const gpu::resources::TrackedTexture& target,
                         const RestoredImage& image) const;

private:
    DepthRestorer(gpu::BindGroupLayout layout, gpu::RenderPipeline pipeline)
        : layout_(std::move(layout)), pipeline_(std::move(pipeline)) {}
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
};

}  // namespace qv::terrain::depth_restore
