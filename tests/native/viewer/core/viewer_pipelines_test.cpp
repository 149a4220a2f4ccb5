// The viewer's pipelines on 8 x 8 targets, one pixel at a time: what the
// G-buffer pass stores, how the composite picks sky or scene and lays the
// fog over it, what the lit pass computes per BRDF and debug mode, the
// environment looked up along the world-space normal, and the offscreen
// view render's byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "support/gpu_fixture.hpp"
#include "viewer/core/camera_matrices.hpp"
#include "viewer/core/composite_pipelines.hpp"
#include "viewer/core/geometry_pipelines.hpp"
#include "viewer/core/lit_pipeline.hpp"
#include "viewer/core/offscreen_view.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/pointcloud/instances.hpp"
#include "viewer/core/viewer_mesh.hpp"

namespace qv::viewer {
namespace {

using gpu::testing::GpuTest;
// Eight pixels split evenly into halves of four, which the composite tests use for their columns
// and rows, and the lit pass covers the target with a single dispatch.
constexpr std::uint32_t kSize = 8;

// Shared helpers for the pipeline tests: they create and fill small textures, read them back as
// bytes and run the composite pass once. Helpers that return a value report failures with EXPECT,
// since gtest's ASSERT macros only compile in functions returning void.
class ViewerPipelinesTest : public GpuTest {
protected:
    // One layer gives a kSize x kSize target. A higher count gives a 1 x 1 array texture instead,
    // which is how the environment test gets its six cube faces.
    gpu::resources::TrackedTexture texture(WGPUTextureFormat format, WGPUTextureUsage usage, std::uint32_t layers = 1) {
        gpu::TextureSpec spec = layers == 1 ? gpu::texture_2d("test target", kSize, kSize, format, usage)
                                            : gpu::texture_2d_array("test cube", 1, 1, layers, format, usage);
        auto t = gpu::resources::tracked_create_texture(device(), spec);
        EXPECT_TRUE(t.ok()) << t.error().message();
        return std::move(*t);
    }
    // Every texel the same value, of `channels` floats (32-bit float formats).
    gpu::resources::TrackedTexture float_image(WGPUTextureFormat format, int channels,
                                          const std::function<std::vector<float>(std::uint32_t, std::uint32_t)>& texel) {
        gpu::resources::TrackedTexture t = texture(format, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<float> data;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                // The callback runs once per texel, row by row, so an image can vary by column or
                // by row. It must return at least `channels` values; further ones are dropped.
                const auto v = texel(x, y);
                data.insert(data.end(), v.begin(), v.begin() + channels);
            }
        // The row pitch follows the channel count: 8 x 4 x 4 = 128 bytes for RGBA32Float and 8 x 4
        // x 1 = 32 for R32Float.
        gpu::write_texture(queue(), gpu::TextureRegion{t.texture()}, gpu::bytes_of(std::span<const float>(data)),
                           gpu::TexelLayout{0, kSize * 4u * channels, kSize}, gpu::Extent3D{kSize, kSize, 1});
        return t;
    }
    // The format can be switched to the sRGB variant, which takes the same four bytes per texel
    // but is decoded when sampled.
    gpu::resources::TrackedTexture rgba8_image(std::array<std::uint8_t, 4> value,
                                          WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm) {
        gpu::resources::TrackedTexture t = texture(format, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = 0; i < kSize * kSize; ++i) data.insert(data.end(), value.begin(), value.end());
        gpu::write_texture(queue(), gpu::TextureRegion{t.texture()}, data, gpu::TexelLayout{0, kSize * 4, kSize},
                           gpu::Extent3D{kSize, kSize, 1});
        return t;
    }
    // The rows come back without padding, so pixel (x, y) starts at byte (y * kSize + x) * 4, as
    // the tests assume. A failed read-back gives an empty vector.
    std::vector<std::uint8_t> bytes(const gpu::resources::TrackedTexture& t) {
        auto b = gpu::readback::read_texture_tight(device(), queue(), t, kSize, kSize, t.format());
        EXPECT_TRUE(b.ok()) << b.error().message();
        return b ? *b : std::vector<std::uint8_t>{};
    }
    // The composite over an 8 x 8 target: a blue sky, a red scene colour,
    // the given linear depth (by column) and fog (by row) and parameters.
    std::vector<std::uint8_t> composite_bytes(const CompParams& params, float left_depth,
                                              float right_depth, bool fog_below) {
        auto composite = create_composite_pipeline(device(), WGPUTextureFormat_RGBA8Unorm);
        EXPECT_TRUE(composite.ok()) << composite.error().message();
        // An empty result makes the size assertion in expect_pixels fail, so the caller stops
        // there instead of reading pixels.
        if (!composite.ok() || !composite->pipeline) return {};
        auto sky = float_image(WGPUTextureFormat_RGBA32Float, 4, [](auto, auto) { return std::vector<float>{0, 0, 1, 1}; });
        auto depth = float_image(WGPUTextureFormat_R32Float, 1, [&](std::uint32_t x, auto) {
            return std::vector<float>{x < 4 ? left_depth : right_depth};
        });
        // A fog texel's colour is added as it is, and its alpha takes that share away from what
        // lies behind. All zeros therefore leave the picture unchanged, while alpha 0.5 halves it
        // before 0.2 is added.
        auto fog = float_image(WGPUTextureFormat_RGBA32Float, 4, [&](auto, std::uint32_t y) {
            return y < 4 || !fog_below ? std::vector<float>{0, 0, 0, 0} : std::vector<float>{0.2f, 0.2f, 0.2f, 0.5f};
        });
        auto colour = rgba8_image({255, 0, 0, 255});
        auto uniform = gpu::create_buffer_init(device(), {"test comp", gpu::bytes_of(params),
                                                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
        // The binding numbers have to match the composite's layout: sky 0, depth 1, fog 2,
        // parameters 3, scene colour 4.
        auto group = gpu::create_bind_group(device(), "test comp", composite->layout,
                                            {gpu::view_entry(0, sky.create_view()), gpu::view_entry(1, depth.create_view()),
                                             gpu::view_entry(2, fog.create_view()), gpu::buffer_entry(3, *uniform),
                                             gpu::view_entry(4, colour.create_view())});
        EXPECT_TRUE(group.ok()) << group.error().message();
        if (!group.ok()) return {};
        // The target's format must equal the one the pipeline was created for, and CopySrc is what
        // allows the read-back.
        auto out = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, out.create_view(), {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
                pass.set_pipeline(*composite->pipeline);
                pass.set_bind_group(0, *group);
                // No vertex buffer is bound; the three vertices come from the vertex index alone.
                pass.draw(3);
            });
        });
        return bytes(out);
    }
};

// A triangle at z = -5 covering the whole target, facing the camera.
std::vector<MeshVertex> facing_triangle(float roughness, float metallic) {
    // The triangle's half-width at height y is (20 - y) / 2, still 7.5 at y = 5, so at depth 5 it
    // fills any square view of up to 45 degrees on each side of the axis. The points run
    // counter-clockwise seen from +z, which makes this the front side.
    std::vector<MeshVertex> v(3);
    const std::array<float, 3> p[] = {{-20, -20, -5}, {20, -20, -5}, {0, 20, -5}};
    for (int i = 0; i < 3; ++i) v[i] = {p[i], {0, 0, 1}, {0.5f, 0.5f}, {roughness, metallic}};
    return v;
}

TEST_P(ViewerPipelinesTest, GeometryPassStoresNormalRoughnessAlbedoMetallicAndViewDepth) {
    // View depth is written to a float colour target, which not every backend can render to; there
    // the test is skipped rather than failed.
    if (!can_render_to(WGPUTextureFormat_R32Float)) GTEST_SKIP() << "no R32Float render target";
    const auto config = render::screen_space::effects_gbuffer_config(kSize, kSize);
    auto pipelines = create_geometry_pipelines(device(), config, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(pipelines.ok()) << pipelines.error().message();
    ASSERT_TRUE(pipelines->geometry && pipelines->overlay);
    const auto usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    auto normal = texture(config.normal_format, usage);
    auto albedo = texture(config.material_format, usage);
    auto depth_r = texture(config.depth_format, usage);
    // This buffer serves only the depth test and is not read back, so it needs no CopySrc. The
    // depth that the test checks is the colour target `depth_r`.
    auto zbuf = texture(WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
    // White decodes from sRGB to exactly 1.0, so the expected albedo of 255 does not depend on the
    // conversion.
    auto white = rgba8_image({255, 255, 255, 255}, WGPUTextureFormat_RGBA8UnormSrgb);
    auto sampler = gpu::create_sampler(device(), gpu::clamped_sampler("test albedo", WGPUFilterMode_Linear));
    // The group refers to the camera buffer, not to its contents, so it can be built once here
    // although the camera is written later, inside the loop.
    auto group = gpu::create_bind_group(device(), "test geometry", pipelines->layout,
                                        {gpu::buffer_entry(0, pipelines->camera.buffer()),
                                         gpu::view_entry(1, white.create_view()), gpu::sampler_entry(2, *sampler)});
    ASSERT_TRUE(group.ok()) << group.error().message();

    struct Case {
        bool front;  // facing the camera (counter-clockwise) or away from it
    };
    for (const Case c : {Case{true}, Case{false}}) {
        // Both values lie outside 0 to 1 on purpose: roughness 1.7 must be stored as 1 and
        // metallic -0.2 as 0.
        std::vector<MeshVertex> tri = facing_triangle(1.7f, -0.2f);
        // Swapping two corners reverses the winding but leaves the normals alone, so the winding
        // is the only thing that can make the pass drop the triangle.
        if (!c.front) std::swap(tri[1], tri[2]);
        auto vb = gpu::create_buffer_init(device(), {"test vertices", gpu::bytes_of(std::span<const MeshVertex>(tri)),
                                                     WGPUBufferUsage_Vertex});
        ASSERT_TRUE(vb.ok());
        // With an identity view matrix, view space equals world space: the normal stays (0, 0, 1)
        // and the triangle at z = -5 has view depth 5.
        gpu::write_value(queue(), pipelines->camera.buffer(),
                         GeometryCamera{foundation::math::Mat4::identity(), foundation::math::perspective(1.5f, 1.0f, 0.1f, 100.0f)});
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPassSpec spec;
            spec.label = "test geometry pass";
            // The order of the attachments is the order of the fragment outputs: normal, albedo,
            // depth. A different order would put values into the wrong texture.
            for (const auto* t : {&normal, &albedo, &depth_r}) {
                gpu::ColorAttachment a;
                a.view = t->create_view();
                // Alpha is cleared to 1 so that the metallic 0 expected in the albedo target's
                // alpha can only come from the draw.
                a.clear = {0, 0, 0, 1};
                spec.colors.push_back(a);
            }
            gpu::DepthAttachment d;
            d.view = zbuf.create_view();
            spec.depth = d;
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
            pass.set_pipeline(*pipelines->geometry);
            pass.set_bind_group(0, *group);
            pass.set_vertex_buffer(0, *vb);
            pass.draw(3);
            // WebGPU requires a pass to be ended before its encoder is finished.
            pass.end();
        });
        auto n = gpu::readback::read_hdr_texture(device(), queue(), normal, kSize, kSize, config.normal_format);
        auto z = gpu::readback::read_r32_float_texture(device(), queue(), depth_r, kSize, kSize);
        ASSERT_TRUE(n.ok() && z.ok());
        const auto a = bytes(albedo);
        // Pixel (4, 4), next to the centre: index 4 x 8 + 4 = 36. The texture reads multiply it by
        // four channels, the depth read uses it directly.
        const std::size_t px = 4 * kSize + 4;
        if (c.front) {
            // Normals are stored as n x 0.5 + 0.5, which turns (0, 0, 1) into (0.5, 0.5, 1).
            EXPECT_FLOAT_EQ((*n)[px * 4 + 0], 0.5f);
            EXPECT_FLOAT_EQ((*n)[px * 4 + 1], 0.5f);
            EXPECT_FLOAT_EQ((*n)[px * 4 + 2], 1.0f);
            EXPECT_FLOAT_EQ((*n)[px * 4 + 3], 1.0f);  // roughness 1.7 clamped
            // Depth is stored as a positive linear distance, although the triangle lies at
            // negative z.
            EXPECT_NEAR((*z)[px], 5.0f, 1e-5f);
            EXPECT_EQ(a[px * 4 + 0], 255);
            EXPECT_EQ(a[px * 4 + 2], 255);
            EXPECT_EQ(a[px * 4 + 3], 0);  // metallic -0.2 clamped
        } else {
            // Back faces are culled: the clear values stay.
            EXPECT_EQ((*n)[px * 4 + 2], 0.0f);
            EXPECT_EQ((*z)[px], 0.0f);
            EXPECT_EQ(a[px * 4 + 0], 0);
        }
    }
}

// One pixel of the target and the colour expected there, in bytes.
struct CompositeCase {
    std::uint32_t x, y;
    std::array<int, 3> rgb;
};

// Checks single pixels of an RGBA8 image. The size is asserted first because the offsets below are
// not bounds-checked.
void expect_pixels(const std::vector<std::uint8_t>& b, std::initializer_list<CompositeCase> cases) {
    ASSERT_EQ(b.size(), std::size_t{kSize} * kSize * 4);
    for (const CompositeCase c : cases) {
        const std::size_t i = (c.y * kSize + c.x) * 4;
        // One step of tolerance absorbs rounding: 0.7 x 255 = 178.5 may be stored as 178 or 179.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(b[i + ch], c.rgb[ch], 1) << c.x << "," << c.y << " ch " << ch;
        EXPECT_EQ(b[i + 3], 255);
    }
}

TEST_P(ViewerPipelinesTest, CompositeChoosesSkyAtTheFarPlaneAndLaysTheFogOver) {
    // Columns 0-3 at 999.0 (sky), 4-7 at 998.9 (scene); fog on rows 4-7.
    CompParams params;
    // The two depths sit on either side of 0.999 x 1000: 999.0 already counts as sky, 998.9 still
    // shows the scene.
    params.far_plane = 1000.0f;
    expect_pixels(composite_bytes(params, 999.0f, 998.9f, true),
                  {{1, 1, {0, 0, 255}},      // sky
                   {6, 1, {255, 0, 0}},      // scene
                   {6, 6, {179, 51, 51}},    // (1, 0, 0) x 0.5 + 0.2
                   {1, 6, {51, 51, 179}}});  // sky under the same fog
}

TEST_P(ViewerPipelinesTest, CompositeShowsTheSkyWhereNothingWasDrawnOnlyWhileTheSkyIsOn) {
    // Columns 0-3 left at the cleared view depth 0, 4-7 drawn at 5.0.
    CompParams params;
    params.far_plane = 1000.0f;
    // A cleared depth of 0 is far below the far-plane limit, so only this switch can turn those
    // columns to sky. The right half, drawn at 5.0, must show the scene with the switch on or off.
    params.sky_where_empty = 1.0f;
    expect_pixels(composite_bytes(params, 0.0f, 5.0f, false), {{1, 1, {0, 0, 255}}, {6, 1, {255, 0, 0}}});
    // Off (and in the captures, whose third word is 0) the scene colour stays.
    params.sky_where_empty = 0.0f;
    expect_pixels(composite_bytes(params, 0.0f, 5.0f, false), {{1, 1, {255, 0, 0}}, {6, 1, {255, 0, 0}}});
}

// Runs the lit compute pass over uniform inputs, reusing the base class's texture and read-back
// helpers. `shade` creates the pass's resources anew on each call, so no case sees parameters left
// by another.
class LitPassTest : public ViewerPipelinesTest {
protected:
    // Shades an 8 x 8 G-buffer of one normal and a white albedo.
    std::vector<std::uint8_t> shade(const std::array<float, 3>& view_normal, const LitParams& params,
                                    const LitViewRotation& rotation, const gpu::TextureView* env = nullptr) {
        auto lit = create_lit_resources(device());
        EXPECT_TRUE(lit.ok()) << lit.error().message();
        EXPECT_TRUE(lit->pipeline);
        // The normal is encoded as the geometry pass stores it. Alpha, where that pass keeps
        // roughness, is 0 here; the cases set their roughness through `debug_extra` instead.
        auto normal = float_image(WGPUTextureFormat_RGBA32Float, 4, [&](auto, auto) {
            return std::vector<float>{view_normal[0] * 0.5f + 0.5f, view_normal[1] * 0.5f + 0.5f,
                                      view_normal[2] * 0.5f + 0.5f, 0.0f};
        });
        auto albedo = rgba8_image({255, 255, 255, 255});
        auto depth = float_image(WGPUTextureFormat_R32Float, 1, [](auto, auto) { return std::vector<float>{5.0f}; });
        // The shader writes its result as a storage texture, hence StorageBinding in place of
        // RenderAttachment.
        auto out = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
        // Queue writes take effect before any later submission, so the dispatch below sees both
        // uniforms.
        gpu::write_value(queue(), lit->uniform.buffer(), params);
        gpu::write_value(queue(), lit->view_rotation.buffer(), rotation);
        // Each binding in the layout has to be filled, so a call without an environment binds the
        // dummy view and sampler.
        auto group = gpu::create_bind_group(
            device(), "test lit", lit->layout,
            {gpu::view_entry(0, normal.create_view()), gpu::view_entry(1, albedo.create_view()),
             gpu::view_entry(2, depth.create_view()), gpu::view_entry(3, out.create_view()),
             gpu::view_entry(4, env ? *env : lit->dummy_env_view), gpu::sampler_entry(5, lit->dummy_env_sampler),
             gpu::buffer_entry(6, lit->uniform.buffer()), gpu::buffer_entry(7, lit->view_rotation.buffer())});
        EXPECT_TRUE(group.ok()) << group.error().message();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "test lit");
            pass.set_pipeline(*lit->pipeline);
            pass.set_bind_group(0, *group);
            // A single workgroup must cover all 8 x 8 pixels; a larger kSize would need more of
            // them.
            pass.dispatch(1, 1, 1);
            pass.end();
        });
        return bytes(out);
    }
};

TEST_P(LitPassTest, ShadesEachBrdfAndDebugMode) {
    struct Case {
        const char* name;
        std::array<float, 3> sun;
        float brdf, roughness, debug;
        std::array<int, 3> rgb;
    };
    // Normal, light and view all along +z: n.l = n.h = v.h = 1.
    const float pi = 3.14159265f;
    // Alpha is the roughness squared, 0.25, and the formula needs its square, 0.0625.
    const float alpha2 = 0.0625f;  // roughness 0.5
    // Diffuse 0.96 / pi = 0.306, specular 0.04 x 0.0625 / 0.01227 = 0.204 and the constant 0.1 add
    // up to 0.609, or byte 155. The same 0.1 is all that remains with the light behind: 25.5,
    // rounded to 26. Lambert gives 1 / pi + 0.1 = 0.418, or 107.
    const float ggx = 0.96f / pi + 0.04f * alpha2 / (pi * alpha2 * alpha2 + 1e-6f) + 0.1f;
    const auto byte = [](float v) { return static_cast<int>(std::lround(std::min(v, 1.0f) * 255.0f)); };
    const Case cases[] = {
        {"lambert", {0, 0, 1}, 0, 0.5f, 0, {107, 107, 107}},
        {"lambert, light behind", {0, 0, -1}, 0, 0.5f, 0, {26, 26, 26}},
        {"phong", {0, 0, 1}, 1, 0.5f, 0, {byte(1 / pi + 0.04f + 0.1f), byte(1 / pi + 0.04f + 0.1f), byte(1 / pi + 0.04f + 0.1f)}},
        {"ggx", {0, 0, 1}, 4, 0.5f, 0, {byte(ggx), byte(ggx), byte(ggx)}},
        {"roughness view", {0, 0, -1}, 4, 0.3f, 1, {77, 0, 0}},
    };
    for (const Case& c : cases) {
        LitParams p;
        p.sun_dir_and_intensity = {c.sun[0], c.sun[1], c.sun[2], 1.0f};
        // The third word selects the BRDF: 0 lambert, 1 phong, 4 ggx. The second stays 0 here to
        // leave the environment out; the environment test sets it to 1.
        p.ibl_use_brdf_pad = {0.6f, 0.0f, c.brdf, 0.0f};
        // Roughness comes first, then the debug mode. Mode 1 shows roughness in red: 0.3 x 255 =
        // 76.5, stored as 77.
        p.debug_extra = {c.roughness, c.debug, 0.0f, 0.0f};
        const auto b = shade({0, 0, 1}, p, LitViewRotation{});
        // The first and the last pixel together show that the dispatch reached both corners.
        for (std::size_t px : {std::size_t{0}, std::size_t{kSize * kSize - 1}})
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(b[px * 4 + ch], c.rgb[ch], 1) << c.name << " ch " << ch;
        EXPECT_EQ(b[3], 255) << c.name;
    }
}

TEST_P(LitPassTest, EnvironmentIsLookedUpAlongTheWorldNormalWhateverTheCameraYaw) {
    // One colour per face, in the cube's face order +X, -X, +Y, -Y, +Z, -Z.
    const std::uint8_t faces[6][4] = {{200, 40, 100, 255}, {10, 220, 30, 255}, {30, 30, 230, 255},
                                      {120, 120, 0, 255},  {250, 250, 250, 255}, {0, 90, 160, 255}};
    // Six layers are what a cube view needs. They are 1 x 1, so each face has a single colour and
    // a lookup along the wrong axis shows up as another face's colour.
    auto cube = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst, 6);
    // The last field of the region is the array layer, so face f goes to layer f.
    for (std::uint32_t f = 0; f < 6; ++f)
        gpu::write_texture(queue(), gpu::TextureRegion{cube.texture(), 0, 0, 0, f},
                           std::span<const std::uint8_t>(faces[f], 4), gpu::TexelLayout{0, 4, 1},
                           gpu::Extent3D{1, 1, 1});
    auto view = cube.create_view(gpu::view_cube("test env"));
    ASSERT_TRUE(view.ok());
    // 37 degrees is included because at multiples of 90 a wrong rotation could still land on a
    // plausible axis.
    for (float yaw_deg : {0.0f, 37.0f, 90.0f, 180.0f, 270.0f}) {
        const float yaw = yaw_deg * 3.14159265f / 180.0f;
        // The camera circles the origin at radius 5 and height 1, so its view matrix contains a
        // pitch as well as the yaw.
        const foundation::math::Mat4 v = foundation::math::look_at<float>({5 * std::sin(yaw), 1.0f, 5 * std::cos(yaw)}, {0, 0, 0}, {0, 1, 0});
        // The surface faces world +X; the G-buffer holds it in view space.
        const foundation::math::Vec4 n = v * foundation::math::Vec4{1, 0, 0, 0};
        LitParams p;
        p.sun_dir_and_intensity = {0, 0, 1, 0.0f};  // no direct light
        p.ibl_use_brdf_pad = {1.0f, 1.0f, 0.0f, 0.0f};
        p.debug_extra = {0.5f, 0.0f, 0.0f, 0.0f};
        // The normal goes in as view space and the rotation taken from the same matrix leads it
        // back to world space. Passing two different matrices would turn the lookup away from +X.
        const auto b = shade({n.x, n.y, n.z}, p, lit_view_rotation_for(v), &*view);
        // The +X face plus the constant 0.1 x 255 = 25.5 is expected at every yaw: (225.5, 65.5,
        // 125.5).
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(b[ch], std::min(255.0f, 25.5f + faces[0][ch]), 1.5f) << "yaw " << yaw_deg << " ch " << ch;
    }
}

TEST_P(ViewerPipelinesTest, OffscreenViewRenderReturnsRgbaWithOpaqueAlpha) {
    // The binding numbers correspond to the request's fields: view0 at 0, the sampler at 1, the
    // parameters at 2 and view3 to view5 at 3 to 5.
    auto layout = gpu::create_bind_group_layout(
        device(), "test offscreen",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(3, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(4, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(5, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D)});
    ASSERT_TRUE(layout.ok());
    // Red from binding 0, green from the first parameter word, blue from
    // binding 3; alpha 0.25, which the readback turns opaque.
    const gpu::ShaderModule shader = make_shader(R"(
@group(0) @binding(0) var t0: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var<uniform> words: vec4<f32>;
@group(0) @binding(3) var t3: texture_2d<f32>;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    return vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> {
    let a = textureSampleLevel(t0, s, vec2<f32>(0.5), 0.0).r;
    let b = textureLoad(t3, vec2<i32>(0), 0).b;
    return vec4<f32>(a, words.x, b, 0.25);
}
)");
    auto pl = gpu::create_pipeline_layout(device(), "test offscreen", {&*layout});
    gpu::RenderPipelineSpec spec;
    spec.label = "test offscreen pipeline";
    spec.layout = *pl;
    spec.vertex = {shader, "vs", {}};
    spec.fragment = gpu::ShaderStage{shader, "fs", {}};
    // The target format has to equal `request.format` below, because a pipeline can only draw into
    // attachments of its own format.
    spec.targets = {gpu::ColorTarget{WGPUTextureFormat_BGRA8Unorm, std::nullopt, WGPUColorWriteMask_All}};
    auto pipeline = gpu::create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().message();
    auto red = rgba8_image({255, 0, 0, 255});
    auto blue = rgba8_image({0, 0, 255, 255});
    OffscreenCompositeRequest request;
    request.device = &device();
    request.queue = &queue();
    request.pipeline = *pipeline;
    request.layout = *layout;
    request.view0 = red.create_view();
    request.view3 = blue.create_view();
    // The shader does not read bindings 4 and 5, but the layout declares them, so they still need
    // a view.
    request.view4 = red.create_view();
    request.view5 = red.create_view();
    // A row of 5 pixels is 20 bytes, far from the 256-byte row alignment WebGPU asks of
    // texture-to-buffer copies. The exact size of 60 bytes checked below means that no padding is
    // left in the result.
    request.width = 5;
    request.height = 3;
    // This first parameter word becomes the green channel: 0.5 x 255 = 127.5, so 128 within one
    // step.
    request.params[0] = 0.5f;
    request.format = WGPUTextureFormat_BGRA8Unorm;
    auto pixels = render_view_to_rgba8_ex(request);
    ASSERT_TRUE(pixels.ok()) << pixels.error().message();
    ASSERT_EQ(pixels->size(), 5u * 3u * 4u);
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
        EXPECT_EQ((*pixels)[i], 255);
        EXPECT_NEAR((*pixels)[i + 1], 128, 1);
        EXPECT_EQ((*pixels)[i + 2], 255);
        EXPECT_EQ((*pixels)[i + 3], 255);
    }
}

TEST_P(ViewerPipelinesTest, PointCloudDrawColoursByModeAndDrawsRoundPoints) {
    struct Case {
        const char* name;
        pointcloud::ColorMode mode;
        bool has_rgb, has_intensity;
        float elevation;
        std::array<int, 3> centre;
    };
    // The two rows without data can be traced to one colour, (0.2, 0.4, 0.6) at elevation 0. Times
    // (1, 0.5, 0.5) it gives (51, 51, 77), and times (0.5, 1, 0.5) it gives (26, 102, 77), so each
    // missing attribute has its own tint.
    const Case cases[] = {
        {"elevation", pointcloud::ColorMode::Elevation, false, false, 0.375f, {115, 140, 64}},  // between stops 1, 2
        {"rgb without rgb data", pointcloud::ColorMode::Rgb, false, false, 0.0f, {51, 51, 77}},  // x (1, 0.5, 0.5)
        {"rgb", pointcloud::ColorMode::Rgb, true, false, 0.0f, {255, 0, 0}},
        {"intensity", pointcloud::ColorMode::Intensity, false, true, 0.0f, {128, 128, 128}},
        {"intensity without data", pointcloud::ColorMode::Intensity, false, false, 0.0f, {26, 102, 77}},
    };
    for (const Case& c : cases) {
        // The pipeline is moved into the cloud's state below, so each case creates its own.
        auto made = create_point_cloud_pipeline(device(), WGPUTextureFormat_RGBA8Unorm);
        ASSERT_TRUE(made.ok()) << made.error();
        PointCloudState cloud;
        cloud.gpu = std::move(*made);
        // One point at the anchor whose disc, 4 px on each side of its
        // centre on an 8 px target, reaches the edges.
        pointcloud::PointRecord point;
        point.elevation = c.elevation;
        // Colour and intensity are filled in for every case, so whether the fallback colours
        // appear depends on the `has_rgb` and `has_intensity` flags alone, not on the record.
        point.color = {1.0f, 0.0f, 0.0f};
        point.intensity = 0.5f;
        cloud.records = {point};
        // Instances are packed relative to the anchor, here the origin, so under the identity
        // matrix the point falls on the centre of the target. The packing must come before the
        // buffer, which is created from `cloud.instances`.
        cloud.instances = pointcloud::pack_instances(cloud.records, {0.0, 0.0, 0.0});
        auto buffer = gpu::resources::tracked_create_buffer_init(
            device(), {"test instances", gpu::bytes_of(std::span<const float>(cloud.instances)), WGPUBufferUsage_Vertex});
        ASSERT_TRUE(buffer.ok());
        cloud.instance_buffer.emplace(std::move(*buffer));
        // The test fills in the state by hand, so it has to set both counts to match the one
        // instance in the buffer.
        cloud.instance_count = 1;
        cloud.visible_count = 1;
        cloud.settings.point_size = 4.0f;
        cloud.settings.color_mode = c.mode;
        cloud.has_rgb = c.has_rgb;
        cloud.has_intensity = c.has_intensity;
        // The same cloud is drawn twice, and only the setting changes. When hidden, the black
        // clear colour must remain at the centre too.
        for (bool visible : {true, false}) {
            cloud.settings.visible = visible;
            auto out = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
            run_commands([&](const gpu::CommandEncoder& encoder) {
                render_pass(encoder, out.create_view(), {0, 0, 0, 1}, nullptr, [&](gpu::RenderPass& pass) {
                    // The last argument is the target's size in pixels, matching the 8 x 8
                    // texture, since the point size is given in pixels.
                    cloud.render(pass, queue(), foundation::math::Mat4::identity(), {8.0f, 8.0f});
                });
            });
            const auto b = bytes(out);
            // Pixel (4, 4) starts at byte 144, and its centre is about 0.7 px from the point. The
            // corner pixel's centre is 3.5 px away on both axes, about 4.95 px in all, beyond the
            // radius of 4, though a square point of the same size would cover it.
            const std::size_t centre = (4 * kSize + 4) * 4;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(b[centre + ch], visible ? c.centre[ch] : 0, 1) << c.name << " ch " << ch << " " << visible;
            // The corner lies outside the disc.
            EXPECT_EQ(b[0] + b[1] + b[2], 0) << c.name;
        }
    }
}

// Parameterised tests run only once their suite is instantiated, and the derived fixture is a
// suite of its own, so each class needs its line.
QV_GPU_TEST_ON_BACKENDS(ViewerPipelinesTest);
QV_GPU_TEST_ON_BACKENDS(LitPassTest);

}  // namespace
}  // namespace qv::viewer
