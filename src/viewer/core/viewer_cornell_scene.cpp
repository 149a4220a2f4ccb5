// The box scene of the indirect-light captures put in place of the
// viewer's mesh and taken out again. Everything that can fail is made
// before the viewer is touched, and a failure after that puts back what
// the set-up took, so a refused set-up leaves the viewer as it was.
#include <span>
#include <string>
#include <utility>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/obj_mesh.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kCornellAlbedoLabel = "viewer.p51.cornell.albedo";

Result<mesh::TriangleMesh> load_asset(std::string_view path) {
    auto mesh = read_obj_mesh(path);
    if (!mesh) return unexpected(std::move(mesh).error().with_context("load " + std::string(path)));
    return mesh;
}

}  // namespace

Result<P51CornellSceneState> Viewer::setup_p51_cornell_scene() {
    auto box = load_asset(kCornellBoxAsset);
    if (!box) return unexpected(std::move(box).error());
    auto sphere = load_asset(kCornellSphereAsset);
    if (!sphere) return unexpected(std::move(sphere).error());
    auto scene = build_cornell_scene_mesh(*box, *sphere);
    if (!scene) return unexpected(std::move(scene).error());

    auto vb = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.p51.cornell.vb",
                                      gpu::bytes_of(std::span<const MeshVertex>(scene->vertices)),
                                      WGPUBufferUsage_Vertex});
    if (!vb) return unexpected(std::move(vb).error());
    auto ib = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.p51.cornell.ib",
                                      gpu::bytes_of(std::span<const std::uint32_t>(scene->indices)),
                                      WGPUBufferUsage_Index});
    if (!ib) return unexpected(std::move(ib).error());

    // The grey picture is made once and reused by later set-ups; any other
    // albedo (the empty one, another scene's) is replaced for the capture
    // and put back with the scene.
    std::optional<GeometryAlbedo> grey;
    if (!mesh_manager_->albedo().texture || mesh_manager_->albedo().texture->spec().label != kCornellAlbedoLabel) {
        auto texture = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d(std::string(kCornellAlbedoLabel), kCornellAlbedoSize, kCornellAlbedoSize,
                                      WGPUTextureFormat_RGBA8UnormSrgb,
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
        if (!texture) return unexpected(std::move(texture).error());
        std::vector<std::uint8_t> texels(std::size_t{kCornellAlbedoSize} * kCornellAlbedoSize * 4, kCornellAlbedoGrey);
        for (std::size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
        gpu::write_texture(queue(), gpu::TextureRegion{texture->texture()}, texels,
                           gpu::TexelLayout{0, 4 * kCornellAlbedoSize, kCornellAlbedoSize},
                           gpu::Extent3D{kCornellAlbedoSize, kCornellAlbedoSize, 1});
        grey.emplace();
        grey->view = texture->create_view();
        grey->texture.emplace(std::move(*texture));
    }
    if (!mesh_manager_->albedo().sampler) {
        gpu::SamplerSpec spec = gpu::clamped_sampler("viewer.p51.cornell.albedo.sampler", WGPUFilterMode_Linear);
        spec.mipmap_filter = WGPUMipmapFilterMode_Linear;
        auto sampler = gpu::create_sampler(device(), spec);
        if (!sampler) return unexpected(std::move(sampler).error());
        if (!grey) grey.emplace();
        grey->sampler = std::move(*sampler);
    }

    P51CornellSceneState saved;
    saved.mesh = std::move(mesh_manager_->mesh());
    saved.sky_enabled = sky_->settings().enabled;
    saved.fog_enabled = scene_.fog.enabled;
    saved.viz_mode = viz_mode_;
    saved.gi_viz_mode = gi_manager_->viz_mode();
    saved.camera = camera_->controller();

    mesh_manager_->mesh() = ViewerMesh{};
    mesh_manager_->mesh().vertex_buffer = std::move(*vb);
    mesh_manager_->mesh().index_buffer = std::move(*ib);
    mesh_manager_->mesh().vertex_count = static_cast<std::uint32_t>(scene->vertices.size());
    mesh_manager_->mesh().index_count = static_cast<std::uint32_t>(scene->indices.size());
    mesh_manager_->mesh().cpu_copy.positions.reserve(scene->vertices.size());
    for (const MeshVertex& v : scene->vertices) mesh_manager_->mesh().cpu_copy.positions.push_back(v.position);
    mesh_manager_->mesh().cpu_copy.indices = std::move(scene->indices);
    mesh_manager_->bind_group().reset();
    if (grey && grey->texture) {
        saved.albedo_texture = std::exchange(mesh_manager_->albedo().texture, std::move(grey->texture));
        saved.albedo_view = std::exchange(mesh_manager_->albedo().view, std::move(grey->view));
    }
    if (grey && grey->sampler) mesh_manager_->albedo().sampler = std::move(grey->sampler);

    auto undo = [&](Error error) -> Result<P51CornellSceneState> {
        mesh_manager_->mesh() = std::move(saved.mesh);
        put_back_albedo(saved);
        mesh_manager_->bind_group().reset();
        sky_->settings().enabled = saved.sky_enabled;
        scene_.fog.enabled = saved.fog_enabled;
        viz_mode_ = saved.viz_mode;
        gi_manager_->set_viz_mode(saved.gi_viz_mode);
        camera_->controller() = saved.camera;
        return unexpected(std::move(error));
    };
    if (auto built = GeometryPasses::ensure_geom_bind_group(*this); !built) return undo(std::move(built).error());
    sky_->settings().enabled = false;
    scene_.fog.enabled = false;
    viz_mode_ = commands::VizMode::Material;
    gi_manager_->set_viz_mode(commands::GiVizMode::None);
    if (auto refused = camera_->controller().set_look_at(prospective_frame_anchor(), kCornellEye, kCornellTarget,
                                               foundation::math::Vec3{0.0f, 1.0f, 0.0f}))
        return undo(Error::invalid_argument("P5.1 Cornell camera rejected: " + refused->text()));
    // The capture draws in this frame: its camera is the scene's from now.
    camera_->cached() = selected_frame_camera();
    ipc_state::update_ipc_stats(true, mesh_manager_->mesh().vertex_count, mesh_manager_->mesh().index_count, true);
    return saved;
}

void Viewer::put_back_albedo(P51CornellSceneState& state) {
    // The grey picture is released here; a later set-up makes it again.
    if (!state.albedo_texture) return;
    mesh_manager_->albedo().texture = std::move(state.albedo_texture);
    mesh_manager_->albedo().view = std::move(state.albedo_view);
    state.albedo_texture.reset();
}

void Viewer::restore_p51_cornell_scene(P51CornellSceneState state) {
    mesh_manager_->mesh() = std::move(state.mesh);
    put_back_albedo(state);
    mesh_manager_->bind_group().reset();
    sky_->settings().enabled = state.sky_enabled;
    scene_.fog.enabled = state.fog_enabled;
    viz_mode_ = state.viz_mode;
    gi_manager_->set_viz_mode(state.gi_viz_mode);
    camera_->controller() = state.camera;
    camera_->cached() = selected_frame_camera();
    ipc_state::update_ipc_stats(mesh_manager_->mesh().vertex_buffer.has_value(), mesh_manager_->mesh().vertex_count, mesh_manager_->mesh().index_count,
                     mesh_manager_->mesh().vertex_buffer.has_value());
    // Captures queued behind this one, in this frame or later, run on the
    // G-buffer as it is; left with the box it would show them the wrong
    // scene. A scene without a mesh has no frame pass that would ever
    // replace the box, so its G-buffer is cleared here. A failed draw only
    // leaves the box there until the next frame's pass.
    if (mesh_manager_->mesh().vertex_buffer)
        (void)render_geometry_to_gbuffer_once();
    else
        (void)clear_gbuffer_once();
}

}  // namespace qv::viewer
