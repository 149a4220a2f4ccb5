#include "terrain/renderer/base/layouts.hpp"

#include <algorithm>
#include <array>


namespace qv::terrain::renderer {

namespace {

constexpr WGPUShaderStage kV = WGPUShaderStage_Vertex;
constexpr WGPUShaderStage kF = WGPUShaderStage_Fragment;
constexpr WGPUShaderStage kC = WGPUShaderStage_Compute;
constexpr WGPUShaderStage kVFC = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment | WGPUShaderStage_Compute;
constexpr WGPUShaderStage kVF = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;

WGPUBindGroupLayoutEntry uniform(std::uint32_t binding, WGPUShaderStage stages, std::uint64_t min_size = 0) {
    return gpu::buffer_layout_entry(binding, stages, WGPUBufferBindingType_Uniform, min_size);
}
WGPUBindGroupLayoutEntry storage_read(std::uint32_t binding, WGPUShaderStage stages, std::uint64_t min_size = 0) {
    return gpu::buffer_layout_entry(binding, stages, WGPUBufferBindingType_ReadOnlyStorage, min_size);
}
WGPUBindGroupLayoutEntry storage_rw(std::uint32_t binding, WGPUShaderStage stages) {
    return gpu::buffer_layout_entry(binding, stages, WGPUBufferBindingType_Storage);
}
WGPUBindGroupLayoutEntry texture(std::uint32_t binding, WGPUShaderStage stages, WGPUTextureSampleType type,
                                 WGPUTextureViewDimension dimension = WGPUTextureViewDimension_2D) {
    return gpu::texture_layout_entry(binding, stages, type, dimension);
}
WGPUBindGroupLayoutEntry filterable(std::uint32_t binding, WGPUShaderStage stages,
                                    WGPUTextureViewDimension dimension = WGPUTextureViewDimension_2D) {
    return texture(binding, stages, WGPUTextureSampleType_Float, dimension);
}
WGPUBindGroupLayoutEntry unfilterable(std::uint32_t binding, WGPUShaderStage stages,
                                      WGPUTextureViewDimension dimension = WGPUTextureViewDimension_2D) {
    return texture(binding, stages, WGPUTextureSampleType_UnfilterableFloat, dimension);
}
WGPUBindGroupLayoutEntry filtering_sampler(std::uint32_t binding, WGPUShaderStage stages) {
    return gpu::sampler_layout_entry(binding, stages, WGPUSamplerBindingType_Filtering);
}
WGPUBindGroupLayoutEntry plain_sampler(std::uint32_t binding, WGPUShaderStage stages) {
    return gpu::sampler_layout_entry(binding, stages, WGPUSamplerBindingType_NonFiltering);
}

constexpr WGPUTextureViewDimension k2DArray = WGPUTextureViewDimension_2DArray;

}  // namespace

LayoutSpec main_layout_spec() {
    return {"terrain_pbr_pom.bind_group_layout",
            {
                uniform(0, kVFC),
                unfilterable(1, kVFC),
                plain_sampler(2, kVFC),
                filterable(3, kF, k2DArray),
                filtering_sampler(4, kF),
                uniform(5, kVFC),
                filterable(6, kF),
                filtering_sampler(7, kF),
                uniform(8, kF),
                unfilterable(9, kVFC),
                plain_sampler(10, kF),
                unfilterable(11, kVF),
                unfilterable(12, kF),
                plain_sampler(13, kF),
                filterable(14, kF),
                filtering_sampler(15, kF),
                unfilterable(16, kF),
                plain_sampler(17, kF),
                unfilterable(18, kF),
                plain_sampler(19, kF),
                storage_read(20, kVFC, 96),
                unfilterable(21, kVFC),
                unfilterable(22, kVFC),
            }};
}

LayoutSpec ibl_layout_spec() {
    return {"terrain_pbr_pom.ibl_bind_group_layout",
            {
                filterable(0, kF, WGPUTextureViewDimension_Cube),
                filterable(1, kF, WGPUTextureViewDimension_Cube),
                filtering_sampler(2, kF),
                filterable(3, kF),
                uniform(4, kF),
            }};
}

LayoutSpec shadow_layout_spec() {
    return {"terrain_pbr_pom.shadow_bind_group_layout",
            {
                storage_read(0, kF),
                texture(1, kF, WGPUTextureSampleType_Depth, k2DArray),
                gpu::sampler_layout_entry(2, kF, WGPUSamplerBindingType_Comparison),
                filterable(3, kF, k2DArray),
                filtering_sampler(4, kF),
            }};
}

LayoutSpec atmosphere_layout_spec() {
    return {"terrain_pbr_pom.atmosphere_bind_group_layout",
            {
                uniform(0, kF),
                unfilterable(1, kF),
                unfilterable(2, kF, WGPUTextureViewDimension_3D),
                filterable(3, kF, WGPUTextureViewDimension_3D),
                filtering_sampler(4, kF),
            }};
}

LayoutSpec water_reflection_layout_spec() {
    return {"terrain_pbr_pom.water_reflection_bind_group_layout",
            {
                uniform(0, kVF),
                filterable(1, kF),
                filtering_sampler(2, kF),
            }};
}

LayoutSpec material_layer_layout_spec(std::uint32_t atlas_array_count) {
    // A group that holds a binding array may hold no uniform buffer: with
    // the atlas array the group's blocks are read-only storage buffers.
    auto block = atlas_array_count > 0 ? storage_read : uniform;
    LayoutSpec spec{"terrain_pbr_pom.material_layer_bind_group_layout",
                    {
                        block(0, kF, 0),
                        block(1, kF, 0),
                        storage_read(2, kF),
                        block(3, kF, 0),
                        filterable(4, kF, k2DArray),
                        filtering_sampler(5, kF),
                        block(6, kF, 0),
                        block(7, kF, 0),
                        filterable(8, kF, k2DArray),
                        filtering_sampler(9, kF),
                        unfilterable(10, kF, k2DArray),
                        storage_rw(11, kF),
                        filterable(12, kF),
                        filterable(13, kF),
                        filterable(14, kF),
                        filtering_sampler(15, kF),
                        storage_rw(16, kF),
                        filterable(17, kF),
                    }};
    (void)atlas_array_count;  // the element count rides on the entry's chain (see bind_group_arrays)
    return spec;
}

LayoutSpec blit_layout_spec() {
    return {"terrain_pbr_pom.blit_bind_group_layout", {filterable(0, kF), filtering_sampler(1, kF)}};
}

LayoutSpec background_blit_layout_spec() {
    // The blit layout plus the terrain's output record (OverlayUniforms), so
    // that the background is encoded for display as the terrain is.
    return {"terrain.background.blit_bind_group_layout",
            {filterable(0, kF), filtering_sampler(1, kF), uniform(2, kF)}};
}

LayoutSpec shadow_depth_layout_spec() {
    // Bindings 4 to 6: the streamed heights' page table, mosaic and
    // coverage, as the terrain program's 20 to 22.
    return {"terrain.shadow_depth.bind_group_layout",
            {uniform(0, kV, 112), unfilterable(1, kV), plain_sampler(2, kV), unfilterable(3, kV),
             storage_read(4, kV, 96), unfilterable(5, kV), unfilterable(6, kV)}};
}

LayoutSpec geometry_resolve_layout_spec() {
    return {"terrain.visibility.geometry_resolve.layout", {texture(0, kF, WGPUTextureSampleType_Uint)}};
}

Result<gpu::BindGroupLayout> create_layout(const gpu::Device& device, const LayoutSpec& spec) {
    return gpu::create_bind_group_layout(device, spec.label, spec.entries);
}

Result<gpu::BindGroupLayout> create_shadow_depth_bind_group_layout(const gpu::Device& device) {
    return create_layout(device, shadow_depth_layout_spec());
}

TerrainBindingNeeds terrain_binding_needs(std::uint32_t atlas_array_count) {
    // The light list: a read-only storage buffer and two uniform blocks.
    LayoutSpec lights{"light list",
                      {storage_read(3, kF | kC), uniform(4, kF | kC), uniform(5, kF | kC)}};
    const std::array<LayoutSpec, 8> groups = {main_layout_spec(),          lights,
                                              ibl_layout_spec(),           shadow_layout_spec(),
                                              atmosphere_layout_spec(),    water_reflection_layout_spec(),
                                              material_layer_layout_spec(atlas_array_count),
                                              geometry_resolve_layout_spec()};
    TerrainBindingNeeds needs;
    needs.bind_groups = static_cast<std::uint32_t>(groups.size());
    for (WGPUShaderStage stage : {kV, kF}) {
        TerrainBindingNeeds stage_needs;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (const WGPUBindGroupLayoutEntry& entry : groups[g].entries) {
                if ((entry.visibility & stage) == 0) continue;
                std::uint32_t elements = 1;
                if (g == 6 && entry.binding == 8 && atlas_array_count > 0) elements = atlas_array_count;
                if (entry.texture.sampleType != WGPUTextureSampleType_BindingNotUsed)
                    stage_needs.sampled_textures_per_shader_stage += elements;
                if (entry.sampler.type != WGPUSamplerBindingType_BindingNotUsed) stage_needs.samplers_per_shader_stage++;
                if (entry.buffer.type == WGPUBufferBindingType_Uniform) stage_needs.uniform_buffers_per_shader_stage++;
                if (entry.buffer.type == WGPUBufferBindingType_Storage ||
                    entry.buffer.type == WGPUBufferBindingType_ReadOnlyStorage)
                    stage_needs.storage_buffers_per_shader_stage++;
            }
        }
        needs.sampled_textures_per_shader_stage =
            std::max(needs.sampled_textures_per_shader_stage, stage_needs.sampled_textures_per_shader_stage);
        needs.uniform_buffers_per_shader_stage =
            std::max(needs.uniform_buffers_per_shader_stage, stage_needs.uniform_buffers_per_shader_stage);
        needs.samplers_per_shader_stage = std::max(needs.samplers_per_shader_stage, stage_needs.samplers_per_shader_stage);
        needs.storage_buffers_per_shader_stage =
            std::max(needs.storage_buffers_per_shader_stage, stage_needs.storage_buffers_per_shader_stage);
    }
    return needs;
}

Result<void> check_terrain_limits(const gpu::Limits& limits, const TerrainBindingNeeds& needs) {
    struct Check {
        std::uint32_t needed;
        std::uint32_t allowed;
        const char* what;
        const char* limit;
    };
    const Check checks[] = {
        {needs.bind_groups, limits.max_bind_groups, "bind groups", "max_bind_groups"},
        {needs.sampled_textures_per_shader_stage, limits.max_sampled_textures_per_shader_stage,
         "sampled textures per shader stage", "max_sampled_textures_per_shader_stage"},
        {needs.uniform_buffers_per_shader_stage, limits.max_uniform_buffers_per_shader_stage,
         "uniform buffers per shader stage", "max_uniform_buffers_per_shader_stage"},
        {needs.samplers_per_shader_stage, limits.max_samplers_per_shader_stage, "samplers per shader stage",
         "max_samplers_per_shader_stage"},
        {needs.storage_buffers_per_shader_stage, limits.max_storage_buffers_per_shader_stage,
         "storage buffers per shader stage", "max_storage_buffers_per_shader_stage"},
    };
    for (const Check& c : checks) {
        if (c.needed > c.allowed) {
            return unexpected(Error::unsupported("terrain pipelines need " + std::to_string(c.needed) + " " + c.what +
                                                 " but the device allows " + std::to_string(c.allowed) + " (" +
                                                 c.limit + ")"));
        }
    }
    return {};
}

}  // namespace qv::terrain::renderer
