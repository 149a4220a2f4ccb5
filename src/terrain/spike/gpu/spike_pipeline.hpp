// The spike renderer's pipeline: the grid shader with its four bind group
// layouts (globals, height, colour table and overlay, tile), drawing into an sRGB
// colour target and an Rgba16Float normal target without depth.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::terrain::spike {

inline constexpr WGPUTextureFormat kColorFormat = WGPUTextureFormat_RGBA8UnormSrgb;
inline constexpr WGPUTextureFormat kNormalFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr const char* kShaderLabel = "zk.Terrain.shader.minimal";
inline constexpr std::string_view kSpikeProgramPath = "src/shaders/terrain_spike/terrain_spike.wgsl";

// The grid program: the page table's hash, then the grid shader without its
// include lines.
std::string spike_program();

struct SpikePipeline {
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout globals_layout;  // group 0: the Globals block
    gpu::BindGroupLayout height_layout;   // group 1: height texture and sampler
    gpu::BindGroupLayout lut_layout;      // group 2: colour table, overlay mosaic, its pages and params
    gpu::BindGroupLayout tile_layout;     // group 3: tile, page table, slot, mosaic
    std::string shader_label;

    // `height_filterable`: the device filters R32Float, so the height is
    // declared filterable and may be read through a linear sampler.
    static Result<SpikePipeline> create(const gpu::Device& device, bool height_filterable);
};

}  // namespace qv::terrain::spike
