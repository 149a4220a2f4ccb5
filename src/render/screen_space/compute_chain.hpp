// What the screen-space chains share to build and record their compute
// passes: 8 x 8 workgroups over a texture's size, one bind group a pass,
// viewport-sized textures each with its default view, uniforms made from
// a CPU copy, and the CPU time spent recording a step.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::screen_space {

// One size-dependent target and its default view.
struct ViewedTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// The camera block and view-space conversions the GI and reflection
// kernels share.
inline constexpr std::string_view kScreenCameraShaderPath = "src/shaders/screen_space/screen_camera.wgsl";
// The integer hash behind the chains' per-pixel noise.
inline constexpr std::string_view kPixelHashShaderPath = "src/shaders/screen_space/pixel_hash.wgsl";

using ChainClock = std::chrono::steady_clock;
float elapsed_ms(ChainClock::time_point since);

// Layout entries of the compute stage. Textures the kernels only load are
// unfilterable (R32Float is not filterable everywhere); sampled ones are
// filterable.
WGPUBindGroupLayoutEntry loaded_texture(std::uint32_t binding);
WGPUBindGroupLayoutEntry sampled_texture(std::uint32_t binding);
WGPUBindGroupLayoutEntry sampled_cube(std::uint32_t binding);
WGPUBindGroupLayoutEntry filtering_sampler(std::uint32_t binding);
WGPUBindGroupLayoutEntry storage_output(std::uint32_t binding, WGPUTextureFormat format);
WGPUBindGroupLayoutEntry uniform_block(std::uint32_t binding, std::uint64_t size);
WGPUBindGroupLayoutEntry storage_block(std::uint32_t binding, std::uint64_t size);

Result<ViewedTexture> create_viewed_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                            std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage);

// An Rgba16Float texture of one mip and one sample.
Result<ViewedTexture> rgba16_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                     std::uint32_t height, WGPUTextureUsage usage);

// A uniform (also a copy destination) holding `contents`.
Result<gpu::resources::TrackedBuffer> create_uniform(const gpu::Device& device, std::string label,
                                                std::span<const std::uint8_t> contents);

// A pipeline over one bind group layout, through a pipeline layout
// labelled `layout_label`.
Result<gpu::ComputePipeline> create_chain_pipeline(const gpu::Device& device, std::string_view label,
                                                   const gpu::BindGroupLayout& layout, std::string_view layout_label,
                                                   const gpu::resources::shader_registry::LabeledShaderModule& shader,
                                                   std::string_view entry);

// The same, stored into `into`, with the layout labelled after the pipeline
// (its label followed by ".layout").
Result<void> make_chain_pipeline(const gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& layout,
                                 const gpu::resources::shader_registry::LabeledShaderModule& shader, std::string_view entry,
                                 gpu::ComputePipeline& into);

// A shader module joined from library files, stored into `into`.
Result<void> make_library_module(const gpu::Device& device, std::string_view label,
                                 std::initializer_list<std::string_view> paths,
                                 std::optional<gpu::resources::shader_registry::LabeledShaderModule>& into);

// A bind group layout of the compute stage, stored into `into`.
Result<void> make_layout(const gpu::Device& device, std::string_view label,
                         std::initializer_list<WGPUBindGroupLayoutEntry> entries, gpu::BindGroupLayout& into);

// A compute pass `label` of 8 x 8 workgroups covering width x height.
void dispatch_over(const gpu::CommandEncoder& encoder, std::string_view label, const gpu::ComputePipeline& pipeline,
                   const gpu::BindGroup& group, std::uint32_t width, std::uint32_t height);

// An environment cube as the chains bind it: a cube view and its sampler.
struct EnvironmentCube {
    gpu::TextureView view;
    gpu::Sampler sampler;
};

// The environment a chain samples: until its owner gives a cube, a 1 x 1
// six-layer Rgba8Unorm placeholder that is never written, so it reads black.
struct ChainEnvironment {
    std::optional<gpu::resources::TrackedTexture> placeholder;
    EnvironmentCube cube;
};

// The black placeholder with its cube view and a linear clamped sampler.
Result<ChainEnvironment> create_black_environment(const gpu::Device& device, std::string texture_label,
                                                  std::string view_label, std::string sampler_label);

// A cube view of every mip and layer of a six-layer texture and a sampler
// that clamps on every axis and filters linearly within and between mips.
Result<EnvironmentCube> environment_cube_of(const gpu::Device& device, const gpu::Texture& cube,
                                            std::string view_label, std::string sampler_label);

// A sampler clamped on every axis, linear within and between mips.
Result<gpu::Sampler> create_linear_sampler(const gpu::Device& device, std::string label);

// Copies mip 0 of `from` into `to`, width x height texels.
void copy_whole(const gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to,
                std::uint32_t width, std::uint32_t height);

}  // namespace qv::render::screen_space
