// The reflection renderer on a real device: its targets follow the quality,
// and a box floating above a level mirror, drawn into the reflection target
// through the mirrored camera and looked up from the mirror's surface in the
// main view, shows upright below the mirror exactly where the box's mirror
// image projects, and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/camera/projection.hpp"
#include "render/camera/view.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/planar_reflection/mirror_camera.hpp"
#include "render/planar_reflection/gpu/planar_reflection_renderer.hpp"
#include "shaders/library.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"

namespace qv::render::planar_reflection {
namespace {

using gpu::testing::GpuTest;

// Draws a box into the reflection target through the mirrored camera, then draws the mirror and
// the box into a main target of kSize by kSize pixels, and reads that target back. The expected
// outlines come from projecting the box's corners, as they are and with y negated, through the
// main camera alone, so they do not depend on the reflection matrices under test. Each pixel is
// then judged by its signed distance to those outlines. A separate test checks the target sizes
// and blur settings, and that the bind group appears once a layout is given.
constexpr std::uint32_t kSize = 128;

// The terrain shader's reflection group, as the owner's pipeline declares it.
gpu::BindGroupLayout reflection_layout(const gpu::Device& device) {
    const auto fragment = WGPUShaderStage_Fragment;
    // The binding numbers and kinds must agree with group 0 of kMirrorShader, since the mirror
    // pipeline is built from this layout and the renderer's bind group is created against it.
    auto layout = gpu::create_bind_group_layout(
        device, "test reflection layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | fragment, WGPUBufferBindingType_Uniform,
                                  sizeof(PlanarReflectionUniforms)),
         gpu::texture_layout_entry(1, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(3, fragment, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D)});
    EXPECT_TRUE(layout.ok());
    return *layout;
}

// Uploaded to the vertex buffers as raw bytes: six tightly packed floats, 24 bytes, with the
// colour at byte 12. The attribute offsets in pipeline() rely on this order.
struct Vertex {
    float position[3];
    float colour[3];
};

// The box [-0.5, 0.5] × [0.5, 1.5] × [-0.5, 0.5]: red, each face shaded
// differently so its shape shows.
constexpr float kBoxMin[3] = {-0.5f, 0.5f, -0.5f};
// The box's underside is 0.5 above the mirror plane, so its image spans y from -1.5 to -0.5 and a
// gap of one unit separates the two.
constexpr float kBoxMax[3] = {0.5f, 1.5f, 0.5f};

// Yields 36 vertices, two triangles for each of six faces. Opposite faces use the same corner
// order, so seen from outside they wind in opposite senses, and the box draws whole only when no
// faces are culled.
std::vector<Vertex> box() {
    std::vector<Vertex> v;
    auto face = [&](int axis, float side, float shade) {
        // The other two axes follow cyclically: for axis 1 (y), a is 2 (z) and b is 0 (x).
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        auto corner = [&](float s, float t) {
            Vertex out{};
            out.position[axis] = side > 0 ? kBoxMax[axis] : kBoxMin[axis];
            out.position[a] = s > 0 ? kBoxMax[a] : kBoxMin[a];
            out.position[b] = t > 0 ? kBoxMax[b] : kBoxMin[b];
            // is_red() depends on these factors. The darkest face, shade 0.6, still has red near
            // 138 of 255, above the limit of 80, while the brightest has green near 31 and blue
            // near 26, below 50.
            out.colour[0] = 0.9f * shade;
            out.colour[1] = 0.12f * shade;
            out.colour[2] = 0.1f * shade;
            return out;
        };
        // Two triangles that share the diagonal from (-1, -1) to (1, 1).
        for (auto [s, t] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}) v.push_back(corner(s, t));
    };
    face(0, -1, 0.7f);
    face(0, 1, 0.75f);
    face(1, -1, 0.6f);  // the underside, which only the mirror shows
    face(1, 1, 1.0f);
    face(2, -1, 0.8f);
    face(2, 1, 0.85f);
    return v;
}

// The mirror: the square |x|, |z| <= 5 of the plane y = 0.
std::vector<Vertex> mirror_quad() {
    // The 0.5 grey becomes about 128 in an 8-bit target, the value the pixel loop expects where
    // the mirror shows no reflection.
    auto c = [](float x, float z) { return Vertex{{x, 0.0f, z}, {0.5f, 0.5f, 0.5f}}; };
    return {c(-5, -5), c(5, -5), c(5, 5), c(-5, -5), c(5, 5), c(-5, 5)};
}

// Both passes draw the box with this shader, and only the camera bound at group 0 differs, so a
// difference between box and image comes from the matrices.
constexpr const char* kBoxShader = R"(
struct Camera { view_projection: mat4x4<f32> };
@group(0) @binding(0) var<uniform> camera: Camera;
struct Out { @builtin(position) position: vec4<f32>, @location(0) colour: vec3<f32> };
@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) colour: vec3<f32>) -> Out {
    return Out(camera.view_projection * vec4<f32>(position, 1.0), colour);
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> { return vec4<f32>(in.colour, 1.0); }
)";

// The mirror's surface: grey, with what the reflection target holds at
// each point's mirror image laid over it.
constexpr const char* kMirrorShader = R"(
@group(0) @binding(0) var<uniform> reflection: PlanarReflectionUniforms;
@group(0) @binding(1) var reflection_texture: texture_2d<f32>;
@group(0) @binding(2) var reflection_sampler: sampler;
@group(0) @binding(3) var reflection_depth: texture_depth_2d;
struct Camera { view_projection: mat4x4<f32> };
@group(1) @binding(0) var<uniform> camera: Camera;
struct Out { @builtin(position) position: vec4<f32>, @location(0) world: vec3<f32>, @location(1) colour: vec3<f32> };
@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) colour: vec3<f32>) -> Out {
    return Out(camera.view_projection * vec4<f32>(position, 1.0), position, colour);
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    let uv = planar_reflection_uv(reflection, in.world);
    var seen = vec4<f32>(0.0);
    if (all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0))) {
        seen = textureSampleLevel(reflection_texture, reflection_sampler, uv, 0.0);
    }
    return vec4<f32>(mix(in.colour, seen.rgb, seen.a), 1.0);
}
)";

using Point = std::array<double, 2>;

// Pixel position (x right, y down) of a world point.
Point project(const render::camera::Mat4& view_projection, const std::array<float, 3>& p) {
    // Multiplies in double with w = 1. The division below needs the point in front of the camera,
    // where w is positive.
    double clip[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
        clip[r] = view_projection.at(r, 0) * p[0] + view_projection.at(r, 1) * p[1] + view_projection.at(r, 2) * p[2] +
                  view_projection.at(r, 3);
    // Clip space has y up and pixels have y down, so y is flipped: the centre (0, 0) lands on
    // pixel position (64, 64), and the top edge, y = 1, on row 0.
    return {(clip[0] / clip[3] * 0.5 + 0.5) * kSize, (0.5 - clip[1] / clip[3] * 0.5) * kSize};
}

// The convex hull of the eight projected corners (counter-clockwise on
// screen with y down), and the signed distance of a point to it (positive
// inside).
std::vector<Point> hull_of(std::vector<Point> pts) {
    // Sorting by x, then y, lets one sweep forwards and one backwards each build half of the hull.
    std::sort(pts.begin(), pts.end());
    auto turn = [](const Point& o, const Point& a, const Point& b) {
        // Twice the signed area of the triangle o, a, b. Both sweeps drop the middle point when
        // this is zero or negative, which also removes duplicates and points along a straight
        // edge.
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Point> h(2 * pts.size());
    std::size_t k = 0;
    for (const Point& p : pts) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p) <= 0) --k;
        h[k++] = p;
    }
    // The backward sweep starts at the second-to-last point, because the last one is already in
    // the hull. The bound t stops it from popping points that the forward sweep settled.
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    // The backward sweep ends on the starting point again, so the final entry is a repeat and is
    // cut off.
    h.resize(k - 1);
    return h;
}
// Takes the smallest signed distance to the lines through the edges. For a square from (0, 0) to
// (10, 10), the point (5, 3) gives 3 and (-3, -4) gives -4, though the corner is 5 away. Outside
// the hull the size is therefore never more than the true distance.
double inside_by(const std::vector<Point>& hull, const Point& p) {
    double d = 1e9;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        // The cross product over the edge length is the distance to that edge's line. It is
        // positive inside because hull_of() keeps only positive turns, and the length is not zero
        // because duplicates were dropped.
        d = std::min(d, (ex * (p[1] - a[1]) - ey * (p[0] - a[0])) / std::hypot(ex, ey));
    }
    return d;
}
std::vector<Point> box_outline(const render::camera::Mat4& view_projection, bool mirrored) {
    std::vector<Point> pts;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the x, y and z side: i = 5 picks high x, low y and high z,
        // the corner (0.5, 0.5, 0.5).
        std::array<float, 3> p = {(i & 1) ? kBoxMax[0] : kBoxMin[0], (i & 2) ? kBoxMax[1] : kBoxMin[1],
                                  (i & 4) ? kBoxMax[2] : kBoxMin[2]};
        // Mirroring in y = 0 is just a change of sign, which keeps the expected image free of the
        // code being tested.
        if (mirrored) p[1] = -p[1];
        pts.push_back(project(view_projection, p));
    }
    return hull_of(pts);
}

class PlanarReflectionRendererTest : public GpuTest {
protected:
    // Makes the box and the mirror pipelines alike. The order of groups sets the group numbers the
    // shader uses, and the shader's entry points must be named vs and fs.
    gpu::RenderPipeline pipeline(const std::string& label, const gpu::ShaderModule& module,
                                 std::initializer_list<const gpu::BindGroupLayout*> groups) {
        auto layout = gpu::create_pipeline_layout(device(), label, groups);
        EXPECT_TRUE(layout.ok());
        gpu::RenderPipelineSpec spec;
        spec.label = label;
        spec.layout = *layout;
        spec.vertex = {module, "vs", {}};
        spec.vertex_buffers = {{sizeof(Vertex),
                                WGPUVertexStepMode_Vertex,
                                {{WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x3, 12, 1}}}};
        spec.fragment = gpu::ShaderStage{module, "fs", {}};
        spec.targets = {{kReflectionColorFormat, std::nullopt, WGPUColorWriteMask_All}};
        // WebGPU requires a pipeline's depth state to agree with the attachments of the pass. The
        // box pipeline runs in both the reflection pass and the main pass, so their formats must
        // match too.
        spec.depth_stencil = gpu::DepthStencilState{};
        auto made = gpu::create_render_pipeline(device(), spec);
        EXPECT_TRUE(made.ok()) << made.error().message();
        return *made;
    }

    // Copies the matrix as it is stored, column by column, which is how WGSL lays out a mat4x4.
    gpu::Buffer camera_buffer(const render::camera::Mat4& view_projection) {
        return make_buffer(sizeof(render::camera::Mat4), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                           view_projection.m.data());
    }

    // The parameter's name goes into the file name, so runs with different parameters do not
    // overwrite each other's picture.
    void save(const std::string& name, const std::vector<std::uint8_t>& rgba) {
        ::qv::testing::save_test_png(name + "_" + std::string(display_name(GetParam())), rgba, kSize, kSize);
    }
};

TEST_P(PlanarReflectionRendererTest, TargetsFollowTheQualityAndTheGroupWaitsForItsLayout) {
    const struct {
        ReflectionQuality quality;
        std::uint32_t size, kernel;
        float radius;
    } cases[] = {{ReflectionQuality::Low, 512, 3, 4.0f}, {ReflectionQuality::Medium, 512, 5, 8.0f}};
    for (const auto& c : cases) {
        auto created = PlanarReflectionRenderer::create(device(), c.quality);
        ASSERT_TRUE(created.ok()) << created.error().message();
        PlanarReflectionRenderer& r = *created;
        const gpu::TextureFacts colour = gpu::texture_facts(r.color_texture());
        const gpu::TextureFacts depth = gpu::texture_facts(r.depth_texture());
        EXPECT_EQ(colour.size, (gpu::Extent3D{c.size, c.size, 1}));
        EXPECT_EQ(colour.format, WGPUTextureFormat_RGBA8Unorm);
        EXPECT_EQ(depth.size, (gpu::Extent3D{c.size, c.size, 1}));
        EXPECT_EQ(depth.format, WGPUTextureFormat_Depth32Float);
        EXPECT_EQ(r.uniforms().blur_kernel_size, c.kernel);
        EXPECT_EQ(r.uniforms().max_blur_radius, c.radius);
        EXPECT_EQ(r.uniforms().reflection_resolution, float(c.size));
        // A new renderer has no group, because the layout belongs to the pipeline that will use it
        // and has to be passed in.
        EXPECT_EQ(r.bind_group(), nullptr);
        ASSERT_TRUE(r.create_bind_group(device(), reflection_layout(device())).ok());
        EXPECT_NE(r.bind_group(), nullptr);
    }
}

TEST_P(PlanarReflectionRendererTest, BoxAboveTheMirrorShowsMirroredBelowIt) {
    auto created = PlanarReflectionRenderer::create(device(), ReflectionQuality::Low);
    ASSERT_TRUE(created.ok()) << created.error().message();
    PlanarReflectionRenderer& reflection = *created;
    const gpu::BindGroupLayout group_layout = reflection_layout(device());
    ASSERT_TRUE(reflection.create_bind_group(device(), group_layout).ok());

    // The mirror is the default plane y = 0; the camera looks down at it.
    auto view = render::camera::anchored_view({0.0, 1.5, 6.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    auto projection = render::camera::checked_perspective(40.0f, 1.0f, 0.1f, 50.0f);
    ASSERT_TRUE(view.ok() && projection.ok());
    // Aiming has to come before upload(), since planar_reflection_uv() reads the block on the GPU,
    // and before mirrored_vp is formed from the same block below.
    ASSERT_TRUE(aim_reflection(reflection.uniforms(), *view, *projection).ok());
    reflection.set_mode(ReflectionMode::Sample);
    reflection.upload(queue());
    const render::camera::Mat4 main_vp = *projection * *view;
    // Taken from the block itself, so the box is drawn with the matrices that the mirror shader
    // later uses to find it.
    const render::camera::Mat4 mirrored_vp = reflection.uniforms().reflection_projection * reflection.uniforms().reflection_view;

    auto camera_layout = gpu::create_bind_group_layout(
        device(), "test camera",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, sizeof(render::camera::Mat4))});
    ASSERT_TRUE(camera_layout.ok());
    const gpu::ShaderModule box_shader = make_shader(kBoxShader);
    // The library text declares PlanarReflectionUniforms and planar_reflection_uv(), which
    // kMirrorShader uses without declaring, so the two are joined into one module.
    const gpu::ShaderModule mirror_shader =
        make_shader(std::string(shaders::required_text("src/shaders/planar_reflection/planar_reflection.wgsl")) +
                    kMirrorShader);
    const gpu::RenderPipeline box_pipeline = pipeline("test box", box_shader, {&*camera_layout});
    // The reflection takes group 0 here and the camera moves to group 1, as kMirrorShader declares
    // them.
    const gpu::RenderPipeline mirror_pipeline = pipeline("test mirror", mirror_shader, {&group_layout, &*camera_layout});

    auto camera_group = [&](const gpu::Buffer& buffer) {
        auto g = gpu::create_bind_group(device(), "test camera", *camera_layout, {gpu::buffer_entry(0, buffer)});
        EXPECT_TRUE(g.ok());
        return *g;
    };
    const gpu::BindGroup main_camera = camera_group(camera_buffer(main_vp));
    const gpu::BindGroup mirrored_camera_group = camera_group(camera_buffer(mirrored_vp));
    const std::vector<Vertex> box_vertices = box();
    const std::vector<Vertex> mirror_vertices = mirror_quad();
    const gpu::Buffer box_buffer = make_buffer(box_vertices.size() * sizeof(Vertex), WGPUBufferUsage_Vertex,
                                               box_vertices.data());
    const gpu::Buffer mirror_buffer = make_buffer(mirror_vertices.size() * sizeof(Vertex), WGPUBufferUsage_Vertex,
                                                  mirror_vertices.data());

    const gpu::Texture target = make_texture(kSize, kSize, kReflectionColorFormat,
                                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    const gpu::Texture depth = make_texture(kSize, kSize, kReflectionDepthFormat, WGPUTextureUsage_RenderAttachment);
    const gpu::TextureView depth_view = make_view(depth);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        {
            // This pass comes first because the mirror samples what it writes. The inner block
            // ends the pass object's life before the next pass opens, as an encoder can have only
            // one pass open at a time.
            gpu::RenderPass pass = reflection.begin_reflection_pass(encoder);
            pass.set_pipeline(box_pipeline);
            pass.set_bind_group(0, mirrored_camera_group);
            pass.set_vertex_buffer(0, box_buffer);
            pass.draw(std::uint32_t(box_vertices.size()));
        }
        // The clear colour cannot count as red: its red is about 77, under the limit of 80, and
        // its green and blue are far above 50.
        render_pass(encoder, make_view(target), {0.3, 0.5, 0.9, 1.0}, &depth_view, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(mirror_pipeline);
            pass.set_bind_group(0, *reflection.bind_group());
            pass.set_bind_group(1, main_camera);
            pass.set_vertex_buffer(0, mirror_buffer);
            pass.draw(std::uint32_t(mirror_vertices.size()));
            pass.set_pipeline(box_pipeline);
            // Group 0 held the reflection for the mirror pipeline, so the camera has to be bound
            // there again for the box.
            pass.set_bind_group(0, main_camera);
            pass.set_vertex_buffer(0, box_buffer);
            pass.draw(std::uint32_t(box_vertices.size()));
        });
    });
    auto pixels = gpu::read_texture(device(), queue(), target, 4);
    ASSERT_TRUE(pixels.ok());
    save("reflection_box", *pixels);

    const std::vector<Point> real = box_outline(main_vp, false);
    const std::vector<Point> image = box_outline(main_vp, true);
    const std::vector<Point> mirror = hull_of({project(main_vp, {-5, 0, -5}), project(main_vp, {5, 0, -5}),
                                               project(main_vp, {5, 0, 5}), project(main_vp, {-5, 0, 5})});
    // The mirror image lies wholly below the box, on the mirror.
    double real_bottom = 0, image_top = kSize;
    for (const Point& p : real) real_bottom = std::max(real_bottom, p[1]);
    for (const Point& p : image) image_top = std::min(image_top, p[1]);
    // The pixel loop needs the two outlines apart. Rows grow downwards, so the box's lowest point
    // has the largest y and the image's highest point the smallest.
    ASSERT_LT(real_bottom + 2, image_top);
    // An image reaching past the mirror's edge would be cut off there, and the pixels beyond it
    // would fail for no fault of the reflection.
    for (const Point& p : image) ASSERT_GT(inside_by(mirror, p), 2.0);

    auto is_red = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = pixels->data() + (y * kSize + x) * 4;
        return p[0] > 80 && p[1] < 50 && p[2] < 50;
    };
    int image_pixels = 0, real_pixels = 0, stray = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // Pixel centres lie at half positions, in the same continuous coordinates that
            // project() returns.
            const Point centre = {x + 0.5, y + 0.5};
            const double in_image = inside_by(image, centre), in_real = inside_by(real, centre);
            // Pixels within 1.5 of an outline match none of the branches, because rasterising and
            // filtered sampling leave their colour uncertain.
            if (in_image > 1.5) {
                ++image_pixels;
                EXPECT_TRUE(is_red(x, y)) << "mirror image at " << x << ", " << y;
            } else if (in_real > 1.5) {
                ++real_pixels;
                EXPECT_TRUE(is_red(x, y)) << "box at " << x << ", " << y;
            } else if (in_image < -1.5 && in_real < -1.5) {
                stray += is_red(x, y);
                // Off both outlines the mirror is plain grey, the sky blue.
                const std::uint8_t* p = pixels->data() + (y * kSize + x) * 4;
                // The mirror shader blends by the sampled alpha, so its grey stays unchanged where
                // the reflection target holds alpha 0.
                if (inside_by(mirror, centre) > 1.5) {
                    EXPECT_NEAR(p[0], 128, 2) << x << ", " << y;
                }
            }
        }
    EXPECT_EQ(stray, 0);
    // Enough of each to see.
    EXPECT_GT(image_pixels, 150);
    // Without these counts, outlines too small to contain any tested pixel would let the loop pass
    // without checking anything.
    EXPECT_GT(real_pixels, 150);
}

QV_GPU_TEST_ON_BACKENDS(PlanarReflectionRendererTest);

}  // namespace
}  // namespace qv::render::planar_reflection
