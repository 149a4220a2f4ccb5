// The bind group layouts the terrain renderer owns: the terrain pass
// groups 0 (main), 2 (image-based lighting), 3 (shadows), 4 (atmosphere),
// 5 (water reflection) and 6 (material layers), the blit layout, the shadow
// caster's layout and the visibility-resolve geometry layout. Group 1 is
// the light list's own layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::terrain::renderer {

// One layout's entries and label, before the device sees them.
struct LayoutSpec {
    std::string label;
    std::vector<WGPUBindGroupLayoutEntry> entries;
};

LayoutSpec main_layout_spec();              // "terrain_pbr_pom.bind_group_layout", 23 entries
LayoutSpec ibl_layout_spec();               // "terrain_pbr_pom.ibl_bind_group_layout"
LayoutSpec shadow_layout_spec();            // "terrain_pbr_pom.shadow_bind_group_layout"
LayoutSpec atmosphere_layout_spec();        // "terrain_pbr_pom.atmosphere_bind_group_layout"
LayoutSpec water_reflection_layout_spec();  // "terrain_pbr_pom.water_reflection_bind_group_layout"
// "terrain_pbr_pom.material_layer_bind_group_layout", 18 entries; binding 8
// holds `atlas_array_count` views when given (the bindless program), else one.
// With the array, bindings 0, 1, 3, 6 and 7 are read-only storage buffers,
// as a group with a binding array may hold no uniform buffer.
LayoutSpec material_layer_layout_spec(std::uint32_t atlas_array_count = 0);
// The usage of every buffer behind those blocks: uniform for the portable
// program, read-only storage for the bindless one.
inline constexpr WGPUBufferUsage kMaterialBlockUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_Storage;
LayoutSpec blit_layout_spec();              // "terrain_pbr_pom.blit_bind_group_layout"
// "terrain.background.blit_bind_group_layout": the blit layout's texture and
// sampler, and at binding 2 the terrain's output record (the overlay block).
LayoutSpec background_blit_layout_spec();
LayoutSpec shadow_depth_layout_spec();      // "terrain.shadow_depth.bind_group_layout"
LayoutSpec geometry_resolve_layout_spec();  // "terrain.visibility.geometry_resolve.layout"

Result<gpu::BindGroupLayout> create_layout(const gpu::Device& device, const LayoutSpec& spec);
// The shadow caster's layout.
Result<gpu::BindGroupLayout> create_shadow_depth_bind_group_layout(const gpu::Device& device);

// What the terrain pipelines ask of a device: the largest number of groups
// of one pipeline, and per shader stage the sampled textures and uniform
// buffers summed over every group layout a pipeline binds (the light
// list's three bindings included). Arrays count each element.
struct TerrainBindingNeeds {
    std::uint32_t bind_groups = 0;
    std::uint32_t sampled_textures_per_shader_stage = 0;
    std::uint32_t uniform_buffers_per_shader_stage = 0;
    std::uint32_t samplers_per_shader_stage = 0;
    std::uint32_t storage_buffers_per_shader_stage = 0;
};

// Needs of the visibility-resolve pipeline, the widest of them: groups 0
// to 7 with the light list as group 1.
TerrainBindingNeeds terrain_binding_needs(std::uint32_t atlas_array_count = 0);

// Nothing when the device's limits cover the needs; otherwise an
// Unsupported error naming the first limit that falls short, e.g.
// "terrain pipelines need 27 sampled textures per shader stage but the
// device allows 16 (max_sampled_textures_per_shader_stage)".
Result<void> check_terrain_limits(const gpu::Limits& limits, const TerrainBindingNeeds& needs);

}  // namespace qv::terrain::renderer
