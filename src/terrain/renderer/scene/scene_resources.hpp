// Small builders the scene and the passes make their long-lived resources
// with: shared buffers, one-texel textures, the samplers that follow the
// deterministic switch, and labelled compute pipelines.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

template <class T>
std::shared_ptr<const T> share(T value) {
    return std::make_shared<const T>(std::move(value));
}

Result<SharedBuffer> buffer_with(const gpu::Device& device, std::string label, std::span<const std::uint8_t> bytes,
                                 WGPUBufferUsage usage);
Result<SharedBuffer> empty_buffer(const gpu::Device& device, std::string label, std::uint64_t size,
                                  WGPUBufferUsage usage);

// A 2D texture of one level holding `texel` in every texel (or created
// without contents when `texel` is empty), with its default view.
Result<ViewedTexture> small_texture(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureSpec spec,
                                    std::span<const std::uint8_t> texel, std::string view_label = {});

std::array<std::uint8_t, 4> rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
std::array<std::uint8_t, 4> f32_bytes(float value);

inline constexpr WGPUTextureUsage kSampledCopyDst = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

// A sampler whose linear filters follow the deterministic switch.
Result<gpu::Sampler> switched_sampler(const gpu::Device& device, gpu::SamplerSpec spec);
gpu::SamplerSpec linear_spec(std::string label, WGPUMipmapFilterMode mipmap);

Result<gpu::ComputePipeline> compute_pipeline(const gpu::Device& device, const std::string& module_label,
                                              const std::string& source, const std::string& layout_label,
                                              std::initializer_list<const gpu::BindGroupLayout*> groups,
                                              const std::string& label, const std::string& entry,
                                              std::vector<gpu::PipelineConstant> constants = {});

}  // namespace qv::terrain::renderer
