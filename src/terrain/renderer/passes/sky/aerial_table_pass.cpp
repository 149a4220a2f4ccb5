/*
 * Records the compute pass that fills a 3D table for the sky's aerial perspective, when the
 * decoded settings ask for it. The kernel and bind group layout come from the scene's sky state,
 * the inputs are the terrain and fog uniform buffers, and the output is a texture created on each
 * such call. Work is only recorded into the caller's encoder, so the table holds results once
 * those commands have run.
 */
#include "terrain/renderer/passes/sky/aerial_table_pass.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

namespace {

// The kernel's workgroup: directions along the azimuth, one elevation.
constexpr std::uint32_t kAerialWorkgroup = 8;

// As the fog block tells the terrain program: the sky on and its aerial perspective on.
bool frame_draws_aerial_perspective(const terrain::params::DecodedTerrainSettings& decoded) {
    return decoded.sky.enabled && decoded.sky.aerial_perspective;
}

}  // namespace

Result<std::optional<ViewedTexture>> record_aerial_table(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                         const terrain::params::DecodedTerrainSettings& decoded,
                                                         const gpu::Buffer& terrain_uniforms) {
    // An empty optional is success with no table, distinct from an error; callers must check both.
    if (!frame_draws_aerial_perspective(decoded)) return std::optional<ViewedTexture>{};
    QV_TRY_ASSIGN(kernel, aerial_table_kernel(scene));
    const gpu::Device& device = scene.device();
    const auto [width, height, depth] = kAerialTableSize;
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(
                               device, gpu::texture_3d("terrain.aerial.table", width, height, depth,
                                                       WGPUTextureFormat_RGBA16Float,
                                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding)));
    ViewedTexture table;
    // The view must be taken before the next line moves the texture away.
    table.view = texture.create_view();
    table.texture = std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.aerial.bg0", scene.sky.aerial_layout,
                                                {gpu::buffer_entry(0, terrain_uniforms),
                                                 gpu::buffer_entry(1, scene.fog_uniforms->buffer()),
                                                 gpu::view_entry(2, table.view)}));
    // The pass opens after the last step that can fail, so an early error return never leaves it
    // open on the encoder.
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.aerial.compute");
    gpu::resources::shader_registry::record_shader_use("terrain.aerial.shader");
    pass.set_pipeline(*kernel);
    pass.set_bind_group(0, group);
    // One invocation a direction: it writes every length of all three blocks.
    pass.dispatch((width + kAerialWorkgroup - 1) / kAerialWorkgroup, height, 1);
    pass.end();
    return std::optional<ViewedTexture>(std::move(table));
}

}  // namespace qv::terrain::renderer
