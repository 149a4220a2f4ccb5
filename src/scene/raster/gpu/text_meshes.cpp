/*
 * Turns text requests into meshes and draws them in the forward pass. Adding text has two stages:
 * a CPU stage that only builds the mesh, and a GPU stage that uploads it and appends an instance.
 * Later changes to material or placement touch only the instance's stored look, which is converted
 * to uniforms anew whenever it is drawn. One renderer, made with the first text, serves all
 * instances, and their bind groups must be remade whenever it is replaced.
 */
#include "scene/raster/gpu/text_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/filled_buffer.hpp"
#include "scene/lights/light_matrices.hpp"
#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {

using scene::lights::multiply;

Result<render::text_mesh::TextMeshRenderer> text_renderer(const gpu::Device& device, const MainPassFormat& format) {
    return render::text_mesh::TextMeshRenderer::create(device, format.depth, format.sample_count);
}

}  // namespace

Mat4 text_rotation_scale(const std::array<float, 3>& rotation_deg, const std::array<float, 3>& scale) noexcept {
    constexpr float k = scene::lights::kRadiansPerDegree;
    const float rx = rotation_deg[0] * k, ry = rotation_deg[1] * k, rz = rotation_deg[2] * k;
    const float cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
    const float cz = std::cos(rz), sz = std::sin(rz);
    // Matrices are stored column by column. A z rotation of 90 degrees has the first column (0, 1,
    // 0), so it turns the x axis onto y.
    const Mat4 rot_x = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
    const Mat4 rot_y = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    const Mat4 rot_z = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4 s = {scale[0], 0, 0, 0, 0, scale[1], 0, 0, 0, 0, scale[2], 0, 0, 0, 0, 1};
    // Read from the inside out: the upright correction comes first, then scale, then the turns
    // about x, y and z. Scale therefore acts on the axes of the upright text, before any rotation;
    // another order would skew or turn the text differently.
    return multiply(rot_z, multiply(rot_y, multiply(rot_x, multiply(s, kTextMeshUpright))));
}

Mat4 text_model(const foundation::math::DVec3& position, const Mat4& rotation_scale) noexcept {
    Mat4 model = rotation_scale;
    // Elements 12 to 14 are the translation column: position (10, 2, -3) sets them to 10, 2 and
    // -3. The double position is narrowed to float only here.
    for (int i = 0; i < 3; ++i) model[12 + i] = static_cast<float>(position[static_cast<std::size_t>(i)]);
    return model;
}

render::text_mesh::MeshUniforms text_mesh_uniforms(const Text3DLook& t, const SceneCamera& camera) noexcept {
    render::text_mesh::MeshUniforms u;
    u.model = t.model;
    u.view = camera.view();
    u.proj = camera.proj();
    std::copy(t.color.begin(), t.color.end(), u.color);
    // An instance's light direction points towards the light, as the
    // terrain's sun does (so the default (0.5, 1, 0.3) shines from above
    // and in front); the renderer takes the direction the light travels.
    u.light_dir_ws[0] = -t.light_dir[0];
    u.light_dir_ws[1] = -t.light_dir[1];
    u.light_dir_ws[2] = -t.light_dir[2];
    // A negative or NaN intensity becomes 0, so a light can't subtract colour.
    u.light_dir_ws[3] = std::fmax(t.light_intensity, 0.0f);
    // Same limits as in set_material, applied again so that a look filled in another way also
    // reaches the shader within range.
    u.mr[0] = std::clamp(t.metallic, 0.0f, 1.0f);
    u.mr[1] = std::clamp(t.roughness, 0.04f, 1.0f);
    return u;
}

// Builds first, so a request that yields no mesh fails before the scene, the GPU or the instance
// list is touched.
Result<void> TextMeshesFamily::add(Scene& scene, const TextMeshRequest& request) {
    auto mesh = build(request);
    if (!mesh) return unexpected(mesh.error());
    return add_built(scene, request, *mesh);
}

Result<text::outline_mesh::TextMesh> TextMeshesFamily::build(const TextMeshRequest& request) {
    // Checked before the mesh builder runs, so an excessive count is refused as an invalid
    // argument and not after costly work.
    if (request.bevel_segments > kMaxBevelSegments) {
        return unexpected(Error::invalid_argument("bevel_segments must be at most " +
                                                  std::to_string(kMaxBevelSegments)));
    }
    text::outline_mesh::TextMeshOptions options;
    options.size_px = request.size_px;
    options.depth = request.depth;
    options.bevel_strength = request.bevel_strength;
    options.bevel_segments = request.bevel_segments;
    auto mesh = text::outline_mesh::build_text_mesh(request.font, request.text, options);
    if (!mesh) return unexpected(Error::render("text mesh build failed: " + mesh.error().message()));
    return mesh;
}

// The instance is appended only after every fallible GPU step has succeeded. On an error the
// instance list and the enabled flag stay as they were; a renderer made on the way is kept for the
// next call.
Result<void> TextMeshesFamily::add_built(Scene& scene, const TextMeshRequest& request,
                                         const text::outline_mesh::TextMesh& mesh) {
    // Has to stay alive until the end of the method so that the buffers created below are booked
    // to this scene.
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    const gpu::Queue& queue = (*ctx)->queue();
    // Made on first use with the main pass format of that moment; later format changes arrive
    // through main_pass_changed.
    if (!renderer_) {
        auto made = text_renderer(device, scene.main_pass_format());
        if (!made) return unexpected(made.error());
        renderer_ = std::move(*made);
    }
    auto vertices = filled_buffer(device, queue, "text3d_vbuf",
                                  gpu::bytes_of(std::span<const text::outline_mesh::VertexPN>(mesh.vertices)),
                                  WGPUBufferUsage_Vertex);
    if (!vertices) return unexpected(vertices.error());
    auto indices = filled_buffer(device, queue, "text3d_ibuf",
                                 gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)), WGPUBufferUsage_Index);
    if (!indices) return unexpected(indices.error());
    auto uniforms = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("text3d_uniforms", sizeof(render::text_mesh::MeshUniforms)));
    if (!uniforms) return unexpected(uniforms.error());
    // The group ties this uniform buffer to the layout of the current renderer. The buffer has no
    // contents yet: draw_forward writes it before each draw.
    auto group = renderer_->create_draw_group(device, uniforms->buffer());
    if (!group) return unexpected(group.error());

    const TextPlacement& p = request.placement;
    const Mat4 rotation_scale = text_rotation_scale(p.rotation_deg, p.scale);
    // The initialiser is positional, so it must follow the field order of Text3DLook.
    const Text3DLook look{rotation_scale,    text_model(p.position, rotation_scale),
                          request.color,     p.position,
                          request.light_dir, std::fmax(request.light_intensity, 0.0f),
                          0.0f,              1.0f};
    instances_.push_back({std::move(*vertices), std::move(*indices), std::move(*uniforms), *group,
                          static_cast<std::uint32_t>(mesh.indices.size()),
                          static_cast<std::uint32_t>(mesh.vertices.size()), look});
    enabled_ = true;
    return {};
}

// Returns instances, vertices and indices, in that order. Two texts with 100 and 50 vertices and
// 300 and 120 indices give {2, 150, 420}.
std::array<std::uint64_t, 3> TextMeshesFamily::stats() const noexcept {
    std::array<std::uint64_t, 3> out{instances_.size(), 0, 0};
    for (const Text3DInstance& t : instances_) {
        out[1] += t.vertex_count;
        out[2] += t.index_count;
    }
    return out;
}

// An index past the end makes at() throw std::out_of_range. Nothing is uploaded here; the next
// draw picks up the new values.
void TextMeshesFamily::set_material(std::size_t index, float metallic, float roughness) {
    Text3DLook& t = instances_.at(index).look;
    t.metallic = std::clamp(metallic, 0.0f, 1.0f);
    t.roughness = std::clamp(roughness, 0.04f, 1.0f);
}

// Position, rotation_scale and model describe one placement and are replaced together, as the
// model is derived from the other two.
void TextMeshesFamily::set_transform(std::size_t index, const TextPlacement& placement) {
    Text3DLook& t = instances_.at(index).look;
    t.position = placement.position;
    t.rotation_scale = text_rotation_scale(placement.rotation_deg, placement.scale);
    t.model = text_model(t.position, t.rotation_scale);
}

void TextMeshesFamily::draw_forward(FrameContext& frame, gpu::RenderPass& pass) {
    if (!enabled_ || !renderer_) return;
    gpu::resources::shader_registry::record_shader_use("mesh_basic_shader");
    for (const Text3DInstance& t : instances_) {
        // Queue writes take effect before the pass being recorded is executed. Each instance
        // therefore needs its own uniform buffer; with a shared one, all texts would be drawn with
        // the last look written.
        gpu::write_value(frame.queue, t.uniforms.buffer(), text_mesh_uniforms(t.look, frame.scene.camera()));
        renderer_->draw_buffers(pass, t.group, t.vertices.buffer(), t.indices.buffer(), t.index_count);
    }
}

Result<void> TextMeshesFamily::main_pass_changed(Scene&, const MainPassFormat& format) {
    // Without a renderer there are no instances to update either, and the first add will read the
    // scene's format itself.
    if (!renderer_) return {};
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto made = text_renderer((*ctx)->device(), format);
    if (!made) return unexpected(made.error());
    // The groups follow the new renderer's layout; all are made before any
    // is replaced, so a failure keeps the old renderer whole.
    std::vector<gpu::BindGroup> groups;
    for (const Text3DInstance& t : instances_) {
        auto group = made->create_draw_group((*ctx)->device(), t.uniforms.buffer());
        if (!group) return unexpected(group.error());
        groups.push_back(*group);
    }
    renderer_ = std::move(*made);
    // Groups were collected in instance order, so index i matches on both sides. Nothing from the
    // renderer swap onwards can return an error, so renderer and groups always change together.
    for (std::size_t i = 0; i < groups.size(); ++i) instances_[i].group = groups[i];
    return {};
}

TextMeshesFamily& text_meshes_of(Scene& scene) { return installed_family<TextMeshesFamily>(scene); }

}  // namespace qv::scene
