// One small shadowed render: a plane with a box on it, lit by the sun
// through the shadow manager's cascades (128 x 128 maps), drawn with the
// depth and demonstration passes of src/shaders/shadows.wgsl. Pixels whose
// ground point is surely in the box's shadow (or surely not) are checked
// against the shading formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "shaders/pbr_module.hpp"
#include "render/shadows/gpu/manager.hpp"
#include "support.hpp"

namespace qv::render::shadows::testing {
namespace {

constexpr std::uint32_t kImage = 128;
constexpr float kPlane = 400.0f;       // half extent of the ground
constexpr float kBoxHalf = 60.0f;      // half width of the box
constexpr float kBoxHeight = 200.0f;
// Not of unit length; the host code below normalizes it wherever it needs a direction.
const Vec3 kLight{1.0f, -1.0f, 0.6f};  // direction the light travels
// About 589 units from the origin, which puts the scene's centre well inside the 800-unit far
// plane.
const Vec3 kEye{0.0f, 450.0f, 380.0f};

// Right-handed projection looking down -z, with depth from 0 to 1 as WebGPU expects. With planes 1
// and 800, z = -1 gives depth 0 and z = -800 gives (800 - 1) / 799 = 1.
Mat4 perspective(float fovy, float aspect, float near_plane, float far_plane) {
    const float f = 1.0f / std::tan(fovy / 2.0f);
    return Mat4::from_columns({f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far_plane / (near_plane - far_plane), -1.0f},
                              {0, 0, near_plane * far_plane / (near_plane - far_plane), 0});
}

// World-to-view matrix whose rows are right, up and backwards, given here as columns. The up
// vector must not be parallel to the viewing direction, or the cross product vanishes and cannot
// be normalized.
Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 f = normalize(target - eye);
    const Vec3 s = normalize(cross(f, up));
    const Vec3 u = cross(s, f);
    return Mat4::from_columns({s.x, u.x, -f.x, 0}, {s.y, u.y, -f.y, 0}, {s.z, u.z, -f.z, 0},
                              {-dot(s, eye), -dot(u, eye), dot(f, eye), 1});
}

struct Vertex {
    // The vertex layouts in the test spell out this struct by hand: offsets 0, 12 and 24 in a
    // stride of 32 bytes. A change here has to be repeated there.
    float position[3];
    float normal[3];
    float uv[2];
};

// Splits the quad into triangles a b c and a c d, so the corners must follow its outline. The
// calls below list them counter-clockwise as seen from the side the normal points to. The normal
// is taken as given, not derived.
void add_quad(std::vector<Vertex>& out, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
    for (Vec3 p : {a, b, c, a, c, d}) out.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {0.0f, 0.0f}});
}

std::vector<Vertex> scene() {
    // Ground, box top, then the four sides: six quads or 36 vertices. The box has no bottom
    // because that face would lie in the ground plane.
    std::vector<Vertex> v;
    const float p = kPlane, h = kBoxHalf, t = kBoxHeight;
    add_quad(v, {-p, 0, -p}, {-p, 0, p}, {p, 0, p}, {p, 0, -p}, {0, 1, 0});
    add_quad(v, {-h, t, -h}, {-h, t, h}, {h, t, h}, {h, t, -h}, {0, 1, 0});
    add_quad(v, {-h, 0, h}, {h, 0, h}, {h, t, h}, {-h, t, h}, {0, 0, 1});
    add_quad(v, {h, 0, -h}, {-h, 0, -h}, {-h, t, -h}, {h, t, -h}, {0, 0, -1});
    add_quad(v, {h, 0, h}, {h, 0, -h}, {h, t, -h}, {h, t, h}, {1, 0, 0});
    add_quad(v, {-h, 0, -h}, {-h, 0, h}, {-h, t, h}, {-h, t, -h}, {-1, 0, 0});
    return v;
}

// Entry distance of a ray into the box, if it meets it.
std::optional<float> hit_box(Vec3 origin, Vec3 direction) {
    // Built from the same constants as the drawn box, so the analytic shadow and the rendered
    // geometry cannot drift apart.
    const float lo[3] = {-kBoxHalf, 0.0f, -kBoxHalf}, hi[3] = {kBoxHalf, kBoxHeight, kBoxHalf};
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    // Clips the ray against one pair of parallel planes per axis and keeps the range common to the
    // three. Starting at 0 ignores parts of the box behind the origin and makes an origin inside
    // the box return 0.
    float near_t = 0.0f, far_t = 1e30f;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of planes would divide by almost zero. It either starts
        // outside the pair and misses, or this axis sets no limit.
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
            continue;
        }
        float t0 = (lo[i] - o[i]) / d[i], t1 = (hi[i] - o[i]) / d[i];
        // For a negative direction component the upper plane is met first.
        if (t0 > t1) std::swap(t0, t1);
        near_t = std::max(near_t, t0);
        far_t = std::min(far_t, t1);
    }
    if (near_t > far_t) return std::nullopt;
    return near_t;
}

// Follows the ray from a ground point back towards the light. From (100, 0, 60) along (-1, 1,
// -0.6), x is inside the box from 40 to 160 steps, z from 0 to 200 and y up to 200, so the ray
// hits and the point is in shadow.
bool in_box_shadow(Vec3 ground) {
    const Vec3 towards_light = normalize(kLight) * -1.0f;
    // The small lift starts the ray just above the ground, off the box's lower plane at y = 0.
    return hit_box({ground.x, ground.y + 0.01f, ground.z}, towards_light).has_value();
}

class ShadowRenderTest : public ShadowGpuTest {};

// Draws the scene into each cascade, then once in colour with those maps bound, and compares the
// readback with host ray casts. Pixels the host cannot judge with certainty are left out, and
// minimum counts make sure that enough remain.
TEST_P(ShadowRenderTest, PlaneWithABox) {
    const float near_plane = 1.0f, far_plane = 800.0f;
    const Mat4 view = look_at(kEye, {0, 0, 0}, {0, 1, 0});
    const Mat4 projection = perspective(0.6f, 1.0f, near_plane, far_plane);

    ShadowManagerConfig config;
    config.technique = ShadowTechnique::PCF;
    config.csm.shadow_map_size = 128;
    config.csm.cascade_count = 3;
    config.csm.max_shadow_distance = far_plane;
    config.csm.depth_bias = 0.002f;
    config.csm.slope_bias = 0.004f;
    auto created = ShadowManager::create(device(), config);
    ASSERT_TRUE(created.ok()) << created.error().display();
    ShadowManager& manager = *created;
    // The cascades are fitted to this camera before the upload, so that the uniform buffer
    // describes them when the passes run. The host check later reads the same values through
    // renderer().uniforms.
    manager.update_cascades(view, projection, kLight, near_plane, far_plane);
    manager.upload_uniforms(queue());

    // The shadow text as the PBR module takes it, with its group moved to 1.
    std::string source = shaders::shadow_sampling_text();
    // Both strings are nine characters long, so the rest of the text keeps its place. A replaced
    // spot no longer matches, which lets the search resume at the same position and still end.
    for (std::size_t at = source.find("@group(2)"); at != std::string::npos; at = source.find("@group(2)", at))
        source.replace(at, 9, "@group(1)");
    // One module serves both pipelines; they differ in their entry points.
    gpu::ShaderModule module = make_shader(source);

    // Bind groups: the camera at 0, the manager's shadow group at 1.
    const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    auto camera_layout = gpu::create_bind_group_layout(
        device(), "shadow test camera", {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform)});
    ASSERT_TRUE(camera_layout.ok()) << camera_layout.error().display();
    // The same layout goes into the pipeline and into manager.create_bind_group below, which keeps
    // the two compatible.
    auto shadow_layout = ShadowManager::create_bind_group_layout(device());
    ASSERT_TRUE(shadow_layout.ok()) << shadow_layout.error().display();
    auto pipeline_layout =
        gpu::create_pipeline_layout(device(), "shadow test demonstration", {&*camera_layout, &*shadow_layout});
    ASSERT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();

    // The depth pass binds the uniform block alone: the depth array it writes
    // must not be bound for sampling at the same time.
    auto uniform_layout = gpu::create_bind_group_layout(
        device(), "shadow test uniforms",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, sizeof(CsmUniforms))});
    ASSERT_TRUE(uniform_layout.ok()) << uniform_layout.error().display();
    // Group 1 holds only the uniform block here, so pipeline creation works only while
    // shadow_vs_main and shadow_fs_main use no other binding of that group.
    auto depth_pipeline_layout =
        gpu::create_pipeline_layout(device(), "shadow test depth", {&*camera_layout, &*uniform_layout});
    ASSERT_TRUE(depth_pipeline_layout.ok()) << depth_pipeline_layout.error().display();
    auto uniform_group = gpu::create_bind_group(device(), "shadow test uniforms", *uniform_layout,
                                                {gpu::buffer_entry(0, manager.renderer().uniform_buffer().buffer())});
    ASSERT_TRUE(uniform_group.ok()) << uniform_group.error().display();

    const Mat4 view_projection = projection * view;
    // Three matrices of 16 floats, then the eye at 48 to 50. Element 51 stays zero and pads the
    // block to 208 bytes, a multiple of 16.
    std::array<float, 52> camera{};
    std::copy(view.m.begin(), view.m.end(), camera.begin());
    std::copy(projection.m.begin(), projection.m.end(), camera.begin() + 16);
    std::copy(view_projection.m.begin(), view_projection.m.end(), camera.begin() + 32);
    camera[48] = kEye.x, camera[49] = kEye.y, camera[50] = kEye.z;
    gpu::Buffer camera_buffer = make_buffer(sizeof camera, WGPUBufferUsage_Uniform, camera.data());
    auto camera_group =
        gpu::create_bind_group(device(), "shadow test camera", *camera_layout, {gpu::buffer_entry(0, camera_buffer)});
    ASSERT_TRUE(camera_group.ok()) << camera_group.error().display();
    auto shadow_group = manager.create_bind_group(device(), *shadow_layout);
    ASSERT_TRUE(shadow_group.ok()) << shadow_group.error().display();

    const std::vector<Vertex> vertices = scene();
    gpu::Buffer vertex_buffer = make_buffer(vertices.size() * sizeof(Vertex), WGPUBufferUsage_Vertex, vertices.data());
    const gpu::VertexBufferLayout vertex_layout{.stride = sizeof(Vertex),
                                                .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                                                               {WGPUVertexFormat_Float32x3, 12, 1},
                                                               {WGPUVertexFormat_Float32x2, 24, 2}}};
    // Reads the same buffer with the full stride but fetches the position alone.
    const gpu::VertexBufferLayout position_layout{.stride = sizeof(Vertex),
                                                  .attributes = {{WGPUVertexFormat_Float32x3, 0, 0}}};
    // Shared by both pipelines, so the cascade views and the image's own depth target must both be
    // Depth32Float.
    const gpu::DepthStencilState depth_state{.format = WGPUTextureFormat_Depth32Float};

    // Depth pass: vertex stage only writes the cascade's depth.
    gpu::RenderPipelineSpec depth_spec;
    depth_spec.label = "shadow test depth pass";
    depth_spec.layout = *depth_pipeline_layout;
    depth_spec.vertex = {module, "shadow_vs_main"};
    depth_spec.vertex_buffers = {position_layout};
    depth_spec.fragment = gpu::ShaderStage{module, "shadow_fs_main"};
    depth_spec.depth_stencil = depth_state;
    auto depth_pipeline = gpu::create_render_pipeline(device(), depth_spec);
    ASSERT_TRUE(depth_pipeline.ok()) << depth_pipeline.error().display();

    gpu::RenderPipelineSpec color_spec;
    color_spec.label = "shadow test demonstration pass";
    color_spec.layout = *pipeline_layout;
    color_spec.vertex = {module, "standard_vs_main"};
    color_spec.vertex_buffers = {vertex_layout};
    color_spec.fragment = gpu::ShaderStage{module, "standard_fs_main"};
    color_spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
    color_spec.depth_stencil = depth_state;
    auto color_pipeline = gpu::create_render_pipeline(device(), color_spec);
    ASSERT_TRUE(color_pipeline.ok()) << color_pipeline.error().display();

    // CopySrc is needed for the readback after the passes.
    gpu::Texture color = make_texture(kImage, kImage, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    gpu::Texture depth = make_texture(kImage, kImage, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
    gpu::TextureView color_view = make_view(color);
    gpu::TextureView depth_view = make_view(depth);
    const auto vertex_count = static_cast<std::uint32_t>(vertices.size());

    run_commands([&](const gpu::CommandEncoder& encoder) {
        // The cascades are recorded ahead of the colour pass in the same encoder, so the maps are
        // complete when that pass samples them. Each cascade has its own view and therefore its
        // own render pass.
        for (std::uint32_t cascade = 0; cascade < manager.renderer().cascade_count(); ++cascade) {
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "shadow test depth pass",
                          .depth = gpu::DepthAttachment{.view = manager.renderer().cascade_views()[cascade]}});
            pass.set_pipeline(*depth_pipeline);
            pass.set_bind_group(0, *camera_group);
            pass.set_bind_group(1, *uniform_group);
            pass.set_vertex_buffer(0, vertex_buffer);
            pass.draw(vertex_count, 1, 0, cascade);  // instance = cascade
        }
        render_pass(encoder, color_view, {0, 0, 0, 1}, &depth_view, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(*color_pipeline);
            pass.set_bind_group(0, *camera_group);
            pass.set_bind_group(1, *shadow_group);
            pass.set_vertex_buffer(0, vertex_buffer);
            pass.draw(vertex_count);
        });
    });
    auto pixels = gpu::read_texture(device(), queue(), color, 4);
    ASSERT_TRUE(pixels.ok()) << pixels.error().display();
    // Ground pixels well away from the shadow's edge: with their neighbours
    // three texels of their cascade's map around all in shadow, or all lit.
    // Linear comparisons and the 3 x 3 kernel soften edges over about two
    // texels.
    const CsmUniforms& u = manager.renderer().uniforms;
    // World size of three shadow texels in the cascade that covers this view depth, or the last
    // one if none reaches it. The first projection entry is 2 / width, so a cascade 640 units wide
    // has texels of 5 units and a margin of 15. The 128 has to follow shadow_map_size.
    const auto margin = [&](float view_depth) {
        std::uint32_t c = 0;
        while (c + 1 < u.cascade_count && view_depth > u.cascades[c].far_distance) ++c;
        return 3.0f * 2.0f / u.cascades[c].light_projection[0] / 128.0f;
    };
    const Vec3 forward = normalize(Vec3{0, 0, 0} - kEye);
    const Mat4 inverse_view_projection = inverse(view_projection);
    const float facing = dot({0, 1, 0}, normalize(kLight) * -1.0f);
    // Expected 8-bit values: an ambient 0.1, plus 0.8 times the cosine where lit. For this light
    // the cosine is about 0.651, which gives about 158 for lit ground against 25.5 for shadow.
    const float lit_value = 255.0f * (0.1f + 0.8f * facing), shadow_value = 255.0f * 0.1f;
    int lit = 0, shadowed = 0;
    for (std::uint32_t py = 0; py < kImage; ++py)
        for (std::uint32_t px = 0; px < kImage; ++px) {
            // Pixel centres in clip space, with y flipped because row 0 is the top of the image:
            // pixel (0, 0) maps to about (-0.996, 0.996).
            const float x = (px + 0.5f) / kImage * 2.0f - 1.0f, y = 1.0f - (py + 0.5f) / kImage * 2.0f;
            // A point on the far plane, unprojected and divided by w, gives the pixel's ray from
            // the eye.
            const Vec4 far_point = inverse_view_projection * Vec4{x, y, 1.0f, 1.0f};
            const Vec3 target{far_point.x / far_point.w, far_point.y / far_point.w, far_point.z / far_point.w};
            const Vec3 ray = normalize(target - kEye);
            // A level or rising ray never meets the ground; leaving here also keeps the division
            // below from a zero or a negative distance.
            if (ray.y >= 0.0f) continue;
            const float t = -kEye.y / ray.y;
            const Vec3 ground{kEye.x + ray.x * t, 0.0f, kEye.z + ray.z * t};
            // Stays 50 units inside the ground's border, where neither its edge nor the background
            // can reach the pixel.
            if (std::fabs(ground.x) > kPlane - 50.0f || std::fabs(ground.z) > kPlane - 50.0f) continue;
            if (auto box = hit_box(kEye, ray); box && *box < t) continue;  // the box hides the ground
            const bool centre = in_box_shadow(ground);
            // Depth along the viewing axis rather than distance along the ray, since margin
            // compares it with the cascades' far_distance.
            const float view_depth = dot(ground - kEye, forward);
            if (view_depth > 0.95f * far_plane) continue;  // clipped
            const float m = margin(view_depth);
            // The point counts only if its eight neighbours at the margin's distance share its
            // state. Nearer to an edge, filtering may give a value in between that neither formula
            // predicts.
            bool sure = true;
            for (auto [dx, dz] : {std::pair{m, 0.0f}, {-m, 0.0f}, {0.0f, m}, {0.0f, -m}, {m, m}, {-m, -m}, {m, -m}, {-m, m}})
                sure = sure && in_box_shadow({ground.x + dx, 0.0f, ground.z + dz}) == centre;
            if (!sure) continue;
            const std::uint8_t* pixel = &(*pixels)[(py * kImage + px) * 4];
            const float want = centre ? shadow_value : lit_value;
            // Alpha is left out. Three steps of 255 allow for rounding, far less than the gap of
            // about 133 between lit and shadowed.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(pixel[c], want, 3.0f) << (centre ? "shadowed" : "lit") << " pixel " << px << ", " << py;
            (centre ? shadowed : lit) += 1;
        }
    // Without these counts the test would pass even if the filters above had skipped each of the
    // 16384 pixels.
    EXPECT_GT(shadowed, 500);
    EXPECT_GT(lit, 4000);
}

QV_GPU_TEST_ON_BACKENDS(ShadowRenderTest);

}  // namespace
}  // namespace qv::render::shadows::testing
