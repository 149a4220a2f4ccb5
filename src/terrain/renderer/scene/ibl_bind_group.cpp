#include "terrain/renderer/scene/ibl_bind_group.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

IblUniforms ibl_uniforms(float intensity, float rotation_deg, std::uint32_t specular_mips) noexcept {
    const float theta = rotation_deg * 0.017453292f;
    IblUniforms out;
    out.intensity = (std::isnan(intensity) || intensity < 0.0f) ? 0.0f : intensity;
    out.sin_theta = std::sin(theta);
    out.cos_theta = std::cos(theta);
    out.specular_mip_count = static_cast<float>(std::max<std::uint32_t>(specular_mips, 1));
    return out;
}

Result<IblBindGroup> prepare_ibl_bind_group(const TerrainScene& scene, const render::lighting::IBL& ibl) {
    return prepare_ibl_bind_group(scene.device(), scene.ibl_layout, ibl);
}

namespace {

using MapsResult = Result<std::shared_ptr<const render::lighting::IblGpuResources>>;

Result<IblBindGroup> ibl_bind_group_for(const gpu::Device& device, const gpu::BindGroupLayout& ibl_layout,
                                        const render::lighting::IBL& ibl, MapsResult maps) {
    QV_TRY(maps);
    const IblUniforms values = ibl_uniforms(ibl.intensity, ibl.rotation_deg, (*maps)->specular_mips);
    auto buffer = gpu::resources::tracked_create_buffer_init(
        device,
        gpu::BufferInitSpec{.label = "terrain.ibl_uniform_buffer", .contents = gpu::bytes_of(values),
                            .usage = WGPUBufferUsage_Uniform});
    QV_TRY(buffer);
    auto uniforms = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*buffer));
    auto group = gpu::create_bind_group(device, "terrain_pbr_pom.ibl_bind_group", ibl_layout,
                                        {gpu::view_entry(0, (*maps)->specular_view),
                                         gpu::view_entry(1, (*maps)->irradiance_view),
                                         gpu::sampler_entry(2, (*maps)->sampler),
                                         gpu::view_entry(3, (*maps)->brdf_view),
                                         gpu::buffer_entry(4, uniforms->buffer())});
    QV_TRY(group);
    return IblBindGroup{std::move(*group), std::move(uniforms), std::move(*maps)};
}

}  // namespace

Result<IblBindGroup> prepare_ibl_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& ibl_layout,
                                            const render::lighting::IBL& ibl) {
    return ibl_bind_group_for(device, ibl_layout, ibl, ibl.ensure_gpu_resources());
}

IblMapsBeside::IblMapsBeside(const render::lighting::IBL& ibl) : ibl_(ibl) {
    try {
        maps_ = std::async(std::launch::async, [&ibl]() -> MapsResult {
            const gpu::SideThreadWork beside;
            return ibl.ensure_gpu_resources();
        });
    } catch (const std::system_error&) {
        // No thread: finish() makes the maps in place.
    }
}

IblMapsBeside::~IblMapsBeside() {
    if (maps_.valid()) maps_.wait();
}

Result<IblBindGroup> IblMapsBeside::finish(const TerrainScene& scene) {
    MapsResult maps = maps_.valid() ? maps_.get() : ibl_.ensure_gpu_resources();
    return ibl_bind_group_for(scene.device(), scene.ibl_layout, ibl_, std::move(maps));
}

std::optional<IblBindGroup> IblMapsBeside::group_when_ready(const TerrainScene& scene) const {
    if (!maps_.valid()) return std::nullopt;
    Result<IblBindGroup> group = ibl_bind_group_for(scene.device(), scene.ibl_layout, ibl_, maps_.get());
    if (!group) return std::nullopt;
    return std::move(*group);
}

}  // namespace qv::terrain::renderer
