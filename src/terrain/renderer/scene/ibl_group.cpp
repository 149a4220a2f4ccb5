#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "terrain/renderer/scene/ibl_bind_group.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::renderer {

Result<TerrainIblGroup> terrain_ibl_bind_group(const TerrainScene& scene, const render::ibl::IBLRenderer& ibl, float intensity,
                                              float rotation_deg) {
    if (!ibl.is_initialized())
        return unexpected(Error::invalid_argument("the image-based lighting has no maps yet: initialize it first"));
    const IblUniforms block = ibl_uniforms(intensity, rotation_deg, ibl.specular_mip_levels());
    QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer_init(
                              scene.device(), {"terrain.ibl_uniform_buffer", gpu::bytes_of(block), WGPUBufferUsage_Uniform}));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain_pbr_pom.ibl_bind_group", scene.ibl_layout,
                                                {gpu::view_entry(0, ibl.specular_view()),
                                                 gpu::view_entry(1, ibl.irradiance_view()),
                                                 gpu::sampler_entry(2, ibl.env_sampler()),
                                                 gpu::view_entry(3, ibl.brdf_view()),
                                                 gpu::buffer_entry(4, buffer.buffer())}));
    return TerrainIblGroup{std::move(group), std::make_shared<const gpu::resources::TrackedBuffer>(std::move(buffer))};
}

}  // namespace qv::terrain::renderer
