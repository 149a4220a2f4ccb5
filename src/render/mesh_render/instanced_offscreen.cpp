/*
 * Draws instances of a mesh with a fixed camera into an offscreen texture and returns the pixels
 * as a tightly packed image. render_instanced_mesh checks the sizes and the mesh before it asks
 * for the GPU context, then prepares the renderer. One command encoder takes the render pass and,
 * after it, the copy into a readback buffer; the buffer is mapped only once that work is
 * submitted. The optional PBR settings add stricter checks on mesh and transforms and switch the
 * renderer to that material. The timer brackets the pass, submits the encoder and finally feeds
 * the certificate.
 */
#include "render/mesh_render/instanced_offscreen.hpp"

#include <algorithm>
#include <cmath>

#include "repro/certificate/capture.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "foundation/math/inverse.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "gpu/resources/tracked.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::mesh_render {
namespace {

// Used for both the renderer and the colour texture, which must agree for the pass to be valid.
// Its texels take four bytes, the 4 given to the row helpers at readback.
constexpr WGPUTextureFormat kColorFormat = WGPUTextureFormat_RGBA8UnormSrgb;

// Failures of the renderer's own steps reach callers as refused values.
Error as_refusal(const Error& error) { return Error::invalid_argument(error.display()); }

bool finite3(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool pbr_mesh_is_valid(const mesh::TriangleMesh& mesh) {
    if (mesh.normals.size() != mesh.positions.size()) return false;
    if (!std::all_of(mesh.positions.begin(), mesh.positions.end(), finite3)) return false;
    for (const auto& n : mesh.normals) {
        const float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // The squared length is what is tested, so a normal of about 1e-30, whose square
        // underflows to 0, is refused like a zero one, and one whose square overflows is refused
        // as non-finite.
        if (!std::isfinite(length2) || length2 <= 0.0f) return false;
    }
    const auto vertex_count = mesh.positions.size();
    return std::all_of(mesh.indices.begin(), mesh.indices.end(),
                       [&](std::uint32_t index) { return index < vertex_count; });
}

// The transpose is invertible exactly when the transform is; inverting it
// keeps the operations this check has always made on the elements (it used
// to read them row by row).
bool transform_is_invertible(const foundation::math::Mat4& transform) {
    if (!std::all_of(transform.begin(), transform.end(), [](float v) { return std::isfinite(v); })) return false;
    return foundation::math::invert_in_double(foundation::math::transpose(transform)).has_value();
}

// Right-handed look-to view from (3, 2, 3) towards the origin, y up.
foundation::math::Mat4 fixed_view() {
    const std::array<float, 3> eye = {3.0f, 2.0f, 3.0f};
    // The origin minus the eye; its length is sqrt(22), about 4.69.
    std::array<float, 3> f = {-3.0f, -2.0f, -3.0f};
    const auto normalize = [](std::array<float, 3> v) {
        const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<float, 3>{v[0] * inv, v[1] * inv, v[2] * inv};
    };
    const auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    f = normalize(f);
    const auto s = normalize(cross(f, {0.0f, 1.0f, 0.0f}));
    // Already of unit length, since s and f are perpendicular unit vectors. The cross product for
    // s would vanish if f were parallel to the y axis, which this fixed eye rules out.
    const auto u = cross(s, f);
    // Elements run column by column, with the translation in the last four. Negating f makes the
    // camera look along -z: the world origin lands at z = dot(f, eye), about -4.69.
    return {s[0], u[0], -f[0], 0.0f, s[1], u[1], -f[1], 0.0f, s[2], u[2], -f[2], 0.0f,
            -dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
}

// Right-handed perspective, depth 0 to 1: 45 degrees, near 0.1, far 100.
foundation::math::Mat4 fixed_projection(std::uint32_t width, std::uint32_t height) {
    // The floor keeps focal / aspect bounded for extremely tall images. An 800 x 400 image has
    // aspect 2, so x is scaled by about 1.207 and y by 2.414.
    const float aspect = std::max(static_cast<float>(width) / static_cast<float>(height), 0.001f);
    // 1 / tan(22.5 degrees), half the vertical field of view.
    const float focal = 2.4142134f;
    // The depth terms are far / (near - far) and near * far / (near - far). At z = -0.1 they
    // cancel to depth 0; at z = -100 they give 100, which the divide by w = 100 turns into 1.
    return {focal / aspect, 0, 0, 0, 0, focal, 0, 0, 0, 0, -1.001001f, -1.0f, 0, 0, -0.1001001f, 0};
}

}  // namespace

PbrMeshSettings default_pbr_mesh_settings() {
    PbrMeshSettings settings;
    // The same colour that render_instanced_mesh puts in the renderer's uniforms.
    settings.material.base_color = {0.85f, 0.85f, 0.9f, 1.0f};
    settings.material.metallic = 0.0f;
    settings.material.roughness = 1.0f;
    settings.material.normal_scale = 1.0f;
    settings.material.occlusion_strength = 1.0f;
    settings.material.emissive = {0.0f, 0.0f, 0.0f};
    settings.material.alpha_cutoff = 0.5f;
    settings.material.texture_flags = 0;
    settings.environment = {0.03f, 0.03f, 0.03f};
    settings.sun_color = {1.0f, 1.0f, 1.0f};
    return settings;
}

Result<RgbaImage> render_instanced_mesh(std::uint32_t width, std::uint32_t height, const mesh::TriangleMesh& mesh,
                                        std::span<const foundation::math::Mat4> transforms,
                                        const std::optional<PbrMeshSettings>& pbr) {
    // A zero height would also be a division by zero in fixed_projection.
    if (width == 0 || height == 0) return unexpected(Error::invalid_argument("image dimensions must be positive"));
    if (mesh.positions.empty() || mesh.indices.empty())
        return unexpected(Error::invalid_argument("base mesh is empty"));
    if (pbr && !pbr_mesh_is_valid(mesh))
        return unexpected(
            Error::invalid_argument("PBR meshes require finite positions, nonzero normals and valid indices"));

    std::vector<VertexPN> vertices(mesh.positions.size());
    // All or nothing: if the counts differ, every vertex gets +z as its normal. With PBR settings
    // this fallback cannot occur, as pbr_mesh_is_valid has already required equal counts.
    const bool has_normals = mesh.normals.size() == mesh.positions.size();
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = VertexPN{mesh.positions[i], has_normals ? mesh.normals[i] : std::array<float, 3>{0.0f, 0.0f, 1.0f}};

    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    const gpu::Device& device = (*context)->device();
    const gpu::Queue& queue = (*context)->queue();

    // The formats given here must match the colour and depth textures attached below. The Less
    // comparison fits a projection that maps nearer points to smaller depths.
    auto renderer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device, kColorFormat, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_Less, true, nullptr);
    if (!renderer) return unexpected(as_refusal(renderer.error()));
    if (auto uploaded = renderer->set_mesh(device, queue, vertices, mesh.indices); !uploaded)
        return unexpected(as_refusal(uploaded.error()));

    // The view ignores the mesh and the transforms, so geometry has to lie around the origin to be
    // seen; only the projection follows the image's shape.
    renderer->uniforms.view = fixed_view();
    renderer->uniforms.proj = fixed_projection(width, height);
    renderer->uniforms.color = {0.85f, 0.85f, 0.9f, 1.0f};
    renderer->uniforms.light_dir_ws = {0.3f, 0.7f, 0.2f, 1.2f};

    if (pbr) {
        // An empty span passes, as all_of holds for no elements.
        if (!std::all_of(transforms.begin(), transforms.end(), transform_is_invertible))
            return unexpected(Error::invalid_argument("PBR instance transforms must be finite and invertible"));
        if (auto enabled = renderer->enable_pbr(device, queue, pbr->material, pbr->environment, pbr->sun_color);
            !enabled)
            return unexpected(as_refusal(enabled.error()));
    }
    if (auto uploaded = renderer->upload_instances(device, queue, transforms); !uploaded)
        return unexpected(as_refusal(uploaded.error()));

    // CopySrc is what allows the copy to the readback buffer. The depth texture goes without it
    // because it is never read back.
    auto color = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("instanced_color", width, height, kColorFormat,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                    WGPUTextureUsage_TextureBinding));
    QV_TRY(color);
    auto depth = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("instanced_depth", width, height, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_RenderAttachment));
    QV_TRY(depth);

    const auto instance_count = static_cast<std::uint32_t>(transforms.size());
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "instanced_encoder");
    auto timer = repro::timing::OneShotTiming::for_current_device();
    auto timing_scope = timer.begin(encoder, kInstancedPassLabel);
    {
        gpu::RenderPassSpec pass_spec;
        pass_spec.label = "instanced_pass";
        gpu::ColorAttachment target;
        target.view = gpu::whole_view(color->texture());
        // Opaque black, so texels that no instance covers come back as (0, 0, 0, 255).
        target.clear = gpu::Color{0.0, 0.0, 0.0, 1.0};
        pass_spec.colors.push_back(std::move(target));
        gpu::DepthAttachment depth_target;
        depth_target.view = gpu::whole_view(depth->texture());
        pass_spec.depth = std::move(depth_target);
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, pass_spec);
        renderer->render(pass, queue, instance_count);
        // WebGPU locks the encoder while a pass is open, so the pass must end before the timer and
        // the texture copy can record on it.
        pass.end();
    }
    timer.end(encoder, std::move(timing_scope), 1);

    // WebGPU wants rows in such a copy to start at multiples of 256 bytes: a width of 100 needs
    // 400 bytes and takes 512. The 64-bit type keeps the product with height from wrapping at 32
    // bits.
    const std::uint64_t bytes_per_row = gpu::padded_bytes_per_row(width, 4);
    auto readback = gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer("instanced_readback", bytes_per_row * height));
    QV_TRY(readback);
    gpu::copy_texture_to_buffer(
        encoder, gpu::TextureRegion{color->texture()},
        gpu::BufferImage{readback->buffer(), gpu::TexelLayout{0, static_cast<std::uint32_t>(bytes_per_row), height}},
        gpu::Extent3D{width, height, 1});
    // The encoder is moved away here, so everything, the copy included, must be recorded before
    // this.
    auto submitted = timer.submit(queue, std::move(encoder));
    QV_TRY(submitted);

    auto padded = gpu::map_read(device, readback->buffer(), 0, bytes_per_row * height);
    if (!padded) return unexpected(Error::invalid_argument("Failed to map readback buffer: " + padded.error().message()));
    // Drops the padding at each row's end: a 100 x 100 image shrinks from 51200 bytes to 40000.
    auto tight = gpu::tight_rows_from_padded(*padded, width, height, 4);
    QV_TRY(tight);
    // If the timer reports no record of its own, the pass is still entered under the same label,
    // with 0.0 as its time, so the certificate does not lose it.
    if (!std::move(timer).record_into_certificate()) repro::certificate::record_pass(kInstancedPassLabel, 0.0, 1);
    return RgbaImage{width, height, std::move(*tight)};
}

}  // namespace qv::render::mesh_render
