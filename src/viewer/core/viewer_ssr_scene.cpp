// The reflection test scene made the viewer's scene: its mesh in place of
// the geometry buffers, the painted albedo with its sampler, the banded
// environment handed to the reflection effect, and the camera. The preset
// is read once per viewer; later applies reuse it, so editing the file
// changes nothing until the viewer is made anew. A step that fails ends
// the apply and keeps what the steps before it installed.
#include <span>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/ssr_scene_mesh.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/ssr_scene/albedo_picture.hpp"
#include "viewer/ssr_scene/band_picture.hpp"

namespace qv::viewer {

namespace {

constexpr WGPUTextureUsage kPictureUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

}  // namespace

Result<void> Viewer::apply_ssr_scene_preset() {
    if (!ssr_preset_)
        ssr_preset_ = ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
    const ssr_scene::SsrScenePreset& preset = *ssr_preset_;

    auto scene = build_ssr_scene_mesh(preset);
    if (!scene) return unexpected(std::move(scene).error());
    auto vb = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.ssr.scene.vb", gpu::bytes_of(std::span<const MeshVertex>(scene->vertices)),
                                      WGPUBufferUsage_Vertex});
    if (!vb) return unexpected(std::move(vb).error());
    auto ib = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.ssr.scene.ib",
                                      gpu::bytes_of(std::span<const std::uint32_t>(scene->indices)),
                                      WGPUBufferUsage_Index});
    if (!ib) return unexpected(std::move(ib).error());
    mesh_manager_->mesh().vertex_buffer = std::move(*vb);
    mesh_manager_->mesh().index_buffer = std::move(*ib);
    mesh_manager_->mesh().vertex_count = static_cast<std::uint32_t>(scene->vertices.size());
    mesh_manager_->mesh().index_count = static_cast<std::uint32_t>(scene->indices.size());
    // Picking reads these copies, so they follow the mesh that is drawn.
    mesh_manager_->mesh().cpu_copy.positions.clear();
    mesh_manager_->mesh().cpu_copy.positions.reserve(scene->vertices.size());
    for (const MeshVertex& v : scene->vertices) mesh_manager_->mesh().cpu_copy.positions.push_back(v.position);
    mesh_manager_->mesh().cpu_copy.indices = std::move(scene->indices);
    mesh_manager_->bind_group().reset();
    ipc_state::update_ipc_stats(true, mesh_manager_->mesh().vertex_count, mesh_manager_->mesh().index_count, true);

    using ssr_scene::kAlbedoSize;
    auto albedo = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.ssr.scene.albedo", kAlbedoSize, kAlbedoSize,
                                  WGPUTextureFormat_RGBA8UnormSrgb, kPictureUsage));
    if (!albedo) return unexpected(std::move(albedo).error());
    gpu::write_texture(queue(), gpu::TextureRegion{albedo->texture()}, ssr_scene::albedo_picture(preset),
                       gpu::TexelLayout{0, 4 * kAlbedoSize, kAlbedoSize}, gpu::Extent3D{kAlbedoSize, kAlbedoSize, 1});
    mesh_manager_->albedo().view = albedo->create_view();
    mesh_manager_->albedo().texture.emplace(std::move(*albedo));
    if (!mesh_manager_->albedo().sampler) {
        auto sampler =
            gpu::create_sampler(device(), gpu::clamped_sampler("viewer.ssr.scene.albedo.sampler", WGPUFilterMode_Linear));
        if (!sampler) return unexpected(std::move(sampler).error());
        mesh_manager_->albedo().sampler = std::move(*sampler);
    }
    if (auto built = GeometryPasses::ensure_geom_bind_group(*this); !built) return built;

    using ssr_scene::kBandSize;
    auto env = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d_array("viewer.ssr.env.stripe", kBandSize, kBandSize, 6,
                                        WGPUTextureFormat_RGBA8UnormSrgb, kPictureUsage));
    if (!env) return unexpected(std::move(env).error());
    const std::vector<std::uint8_t> bands = ssr_scene::band_picture(preset);
    for (std::uint32_t layer = 0; layer < 6; ++layer)
        gpu::write_texture(queue(), gpu::TextureRegion{env->texture(), 0, 0, 0, layer}, bands,
                           gpu::TexelLayout{0, 4 * kBandSize, kBandSize}, gpu::Extent3D{kBandSize, kBandSize, 1});
    ssr_env_.emplace(std::move(*env));
    if (effects_) {
        if (auto handed = effects_->set_ssr_env(device(), ssr_env_->texture()); !handed) return handed;
    }
    ssr_scene_applied_ = true;

    const foundation::math::DVec3 eye{preset.camera_distance, preset.camera_height, 0.0};
    const foundation::math::DVec3 target{0.0, 0.5 * static_cast<double>(preset.camera_height), 0.0};
    if (auto refused = camera_->controller().set_look_at(prospective_frame_anchor(), eye, target, foundation::math::Vec3{0.0f, 1.0f, 0.0f}))
        return unexpected(Error::invalid_argument("SSR scene camera rejected: " + refused->text()));
    // A capture that applies the scene draws it in this frame: the frame's
    // camera is the scene's from now.
    camera_->cached() = selected_frame_camera();
    return {};
}

}  // namespace qv::viewer
