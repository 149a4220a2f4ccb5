// The cloud-shadow generator: a compute pass that fills a square Rgba8
// texture with the sun multiplier under procedural clouds, which the
// terrain samples through its cloud-shadow group. The owner keeps the
// 80-byte parameter record and hands it over with every generation.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::clouds {

class CloudShadowGenerator {
public:
    static constexpr std::size_t kUniformBytes = 80;
    static constexpr const char* kShaderLabel = "cloud_shadow_compute_shader";

    // A `size` x `size` texture filled by `workgroups` x `workgroups`
    // groups of 8 x 8 invocations.
    static Result<CloudShadowGenerator> create(const gpu::Device& device, std::uint32_t size,
                                               std::uint32_t workgroups);

    // Writes the record and records the pass "cloud_shadow_generation_pass"
    // over the whole texture.
    Result<void> generate(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                          std::span<const std::uint8_t, kUniformBytes> uniforms);

    std::uint32_t size() const noexcept { return size_; }
    std::uint32_t workgroups() const noexcept { return workgroups_; }
    const gpu::resources::TrackedTexture& texture() const noexcept { return texture_; }
    const gpu::TextureView& sampled_view() const noexcept { return sampled_view_; }
    const gpu::Sampler& sampler() const noexcept { return sampler_; }

private:
    CloudShadowGenerator(gpu::resources::TrackedBuffer uniforms, gpu::resources::TrackedTexture texture)
        : uniform_buffer_(std::move(uniforms)), texture_(std::move(texture)) {}

    gpu::resources::TrackedBuffer uniform_buffer_;
    gpu::resources::TrackedTexture texture_;
    gpu::TextureView sampled_view_, storage_view_;
    gpu::Sampler sampler_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    gpu::BindGroup bind_group_;  // made by the first generation
    std::string shader_label_;
    std::uint32_t size_ = 0, workgroups_ = 0;
};

}  // namespace qv::render::clouds
