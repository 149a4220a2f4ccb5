// The compute side of offline accumulation: the six kernels the scene
// creates once, for its first session, (accumulate, resolve, depth extract and expand, luminance,
// tone map), the ping-pong running sums, and the dispatches that record
// one kernel each into a caller's encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// Six layouts and pipelines, each kernel its own module with entry "main"
// and 8 x 8 workgroups. A pipeline the device refuses becomes a degradation
// record rather than an error (the scoped creator).
Result<OfflineComputeResources> create_offline_compute_resources(const gpu::Device& device);
// The scene's kernels, made by the first call (an offline session's
// beginning, not the scene's building: most scenes never accumulate); a
// refused kernel is that call's error, and the next call tries again.
Result<void> ensure_offline_compute_resources(TerrainScene& scene);

// A texture with its default view, owned alone.
struct OwnedTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// A 2-D texture of one layer, level and sample with its default view.
Result<OwnedTexture> create_offline_output_texture(const gpu::Device& device, const std::string& label,
                                                   std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                                   WGPUTextureUsage usage);

// One running sum: two Rgba32Float textures, `current` holding the sum;
// they start zero-filled, so the first sum is the first sample.
struct AccumulationBuffer {
    std::array<OwnedTexture, 2> textures;
    std::uint32_t current = 0;
    std::uint32_t sample_count = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static Result<AccumulationBuffer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);
    const gpu::TextureView& sum_view() const noexcept { return textures[current].view; }
};

// Adds the sample to the sum (into the other texture) and flips `current`.
Result<void> dispatch_offline_accumulation_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                const gpu::TextureView& sample, AccumulationBuffer& buffer,
                                                std::uint32_t sample_index);

// The depth extract or expand kernel from `source` into `destination`;
// every label is `label_prefix` plus ".uniforms", ".bind_group", ".pass".
Result<void> dispatch_offline_depth_copy_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                              const gpu::TextureView& source, const gpu::TextureView& destination,
                                              std::uint32_t width, std::uint32_t height,
                                              const gpu::BindGroupLayout& layout, const gpu::ComputePipeline& pipeline,
                                              const std::string& label_prefix);

// The average of the sum (sample count 0 counts as 1) into `output`.
Result<void> dispatch_offline_resolve_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                           const AccumulationBuffer& buffer, const gpu::TextureView& output,
                                           std::uint32_t sample_count, bool renormalize);

// Four little-endian u32 as a fresh uniform buffer.
Result<gpu::resources::TrackedBuffer> offline_uniform_buffer(const gpu::Device& device, const std::string& label,
                                                        std::span<const std::uint8_t> bytes);

}  // namespace qv::terrain::renderer
