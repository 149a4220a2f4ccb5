// The terrain pipeline of the raster scene: draws a colour-mapped height
// field on a grid into a colour target and an Rgba16Float normal-and-depth
// target. It owns the pipeline, its layout and six bind group layouts;
// callers own every buffer and texture they bind through the make_bg_*
// functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/terrain_pipeline/shader_variant.hpp"

namespace qv::scene::terrain_pipeline {

inline constexpr WGPUTextureFormat kNormalFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr std::uint64_t kGlobalsBytes = 176;
inline constexpr std::uint64_t kReflectionUniformBytes = 320;
inline constexpr std::uint64_t kPageTableEntryBytes = 32;

// What the pipeline's shape depends on in the device: read from the device
// by `create`, given directly by `create_for`.
struct DeviceShape {
    std::uint32_t max_bind_groups = kMinimalShaderBindGroups;
    bool binding_arrays = false;  // texture binding arrays with non-uniform indexing
    std::uint32_t max_array_layers = 1;
    bool height_filterable = false;
};

struct PipelineTargets {
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8Unorm;
    std::uint32_t sample_count = 1;  // 0 is taken as 1
    std::optional<WGPUTextureFormat> depth_format;
    // Off for passes that draw colour alone (a mirrored pre-pass): the
    // normal-and-depth output then has no target and is dropped.
    bool normal_target = true;
    // On for passes that record depth alone (a light's shadow map): no
    // fragment stage and no colour targets, and no face culled, since a
    // wall turned away from the light still blocks it.
    bool depth_only = false;
};

struct TerrainPipeline {
    gpu::PipelineLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout globals_layout;
    gpu::BindGroupLayout height_layout;
    gpu::BindGroupLayout lut_layout;
    gpu::BindGroupLayout cloud_shadows_layout;  // used by the full program only
    gpu::BindGroupLayout reflection_layout;     // used by the full program only
    gpu::BindGroupLayout tile_layout;
    std::string shader_label;  // as registered; record uses under this label
    std::uint32_t lut_slots = 1;
    std::uint32_t sample_count = 1;
    std::optional<WGPUTextureFormat> depth_format;
    WGPUTextureFormat normal_format = kNormalFormat;
    bool lut_is_array = false;
    std::uint32_t bind_groups = kMinimalShaderBindGroups;  // groups of the pipeline layout: 4 or 6

    bool full_shader() const noexcept { return bind_groups == kFullShaderBindGroups; }

    // The WGSL text this pipeline's module was made from. A program that
    // appends its own fragment stage to it and keeps `vs_main` draws the
    // very surface the terrain drew, on the same depths.
    std::string program_text() const;

    // Reads the device's bind group limit and features. A device with fewer
    // than six bind groups gets the minimal program, recorded as a
    // "rendering_fallback" degradation "terrain_full_shader".
    static Result<TerrainPipeline> create(const gpu::Device& device, const PipelineTargets& targets,
                                          bool height_filterable);
    static Result<TerrainPipeline> create_for(const gpu::Device& device, const PipelineTargets& targets,
                                              const DeviceShape& shape);

    Result<gpu::BindGroup> make_bg_globals(const gpu::Device& device, const gpu::Buffer& globals) const;
    Result<gpu::BindGroup> make_bg_height(const gpu::Device& device, const gpu::TextureView& view,
                                          const gpu::Sampler& sampler) const;
    // The array layout binds the same view in every slot.
    Result<gpu::BindGroup> make_bg_lut(const gpu::Device& device, const gpu::TextureView& view,
                                       const gpu::Sampler& sampler) const;
    // Without a page table a fresh 32-byte placeholder is bound (one entry of
    // zeros), booked to the active allocation owner.
    Result<gpu::BindGroup> make_bg_tile(const gpu::Device& device, const gpu::Buffer& tile,
                                        const gpu::Buffer* page_table, const gpu::Buffer& tile_slot,
                                        const gpu::Buffer& mosaic_params) const;
};

DeviceShape device_shape(const gpu::Device& device, bool height_filterable);

// The grid's vertex buffer as `vs_main` reads it: position xy, then uv.
gpu::VertexBufferLayout grid_vertex_layout();

}  // namespace qv::scene::terrain_pipeline
