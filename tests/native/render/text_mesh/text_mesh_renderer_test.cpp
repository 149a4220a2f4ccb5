// The letter "I" of DejaVu Sans, extruded, drawn face-on with an
// orthographic projection that maps mesh pixels one to one onto a 64 x 64
// target: its front cap must fill exactly the glyph's rectangle in the
// colour the lighting model gives, and nothing else may be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"
#include "render/text_mesh/text_mesh_renderer.hpp"

namespace qv::render::text_mesh {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kSize = 64;

std::vector<std::uint8_t> dejavu_sans() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TextMeshRendererTest : public GpuTest {};

TEST_P(TextMeshRendererTest, TheFrontCapOfAnIShowsTheLitColourInsideItsRectangle) {
    auto mesh = text::outline_mesh::build_text_mesh(dejavu_sans(), "I", {.size_px = 48, .depth = 4});
    ASSERT_TRUE(mesh.ok());
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (const text::outline_mesh::VertexPN& v : mesh->vertices) {
        min_x = std::min(min_x, v.position[0]);
        max_x = std::max(max_x, v.position[0]);
        min_y = std::min(min_y, v.position[1]);
        max_y = std::max(max_y, v.position[1]);
    }
    // Centre the glyph: image pixel = mesh pixel + offset.
    const float ox = std::round(32 - (min_x + max_x) / 2), oy = std::round(32 - (min_y + max_y) / 2);

    auto created = TextMeshRenderer::create(device(), WGPUTextureFormat_Depth32Float);
    ASSERT_TRUE(created.ok()) << created.error().message();
    TextMeshRenderer& renderer = *created;
    ASSERT_TRUE(renderer.upload_mesh(device(), *mesh).ok());
    EXPECT_EQ(renderer.index_count(), mesh->indices.size());

    struct Case {
        const char* name;
        bool construction_uniforms;
        float color[3];
        float light[4];
        float metallic, roughness;
        std::uint8_t want[3];
    };
    // The projection looks along +z, so the front cap (z = 0, nearest)
    // faces the viewer with its normal -z; light travelling along +z, from
    // the viewer, gives d = 1.
    // Unlit: 0.2 × base. Lit, dull: (0.2 + 0.7) × base. Lit, metallic and
    // smooth: 0.9 × base + base (highlight 1), clamped by the target.
    const Case cases[] = {
        {"unlit", true, {1, 1, 1}, {0, -1, 0, 0}, 0, 1, {51, 51, 51}},
        {"lit", false, {0.4f, 0.8f, 0.2f}, {0, 0, 1, 1}, 0, 1, {92, 184, 46}},
        {"metallic", false, {0.4f, 0.2f, 0.1f}, {0, 0, 1, 1}, 1, 0.04f, {194, 97, 48}},
    };
    for (const Case& c : cases) {
        MeshUniforms& u = renderer.uniforms();
        u = MeshUniforms{};
        const float proj[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.1f, 0,
                                ox / 32 - 1, 1 - oy / 32, 0.25f, 1};
        std::copy(std::begin(proj), std::end(proj), u.proj.begin());
        if (!c.construction_uniforms) {
            std::copy(std::begin(c.color), std::end(c.color), u.color);
            std::copy(std::begin(c.light), std::end(c.light), u.light_dir_ws);
            u.mr[0] = c.metallic;
            u.mr[1] = c.roughness;
        }
        renderer.write_uniforms(queue());

        const gpu::Texture target = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::Texture depth = make_texture(kSize, kSize, WGPUTextureFormat_Depth32Float,
                                                WGPUTextureUsage_RenderAttachment);
        const gpu::TextureView depth_view = make_view(depth);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, make_view(target), {0, 0, 0, 0}, &depth_view,
                        [&](gpu::RenderPass& pass) { renderer.draw(pass); });
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        ASSERT_TRUE(pixels.ok());
        qv::testing::save_test_png(std::string("text_I_") + c.name + "_" + std::string(display_name(GetParam())),
                                   *pixels, kSize, kSize);

        int inside = 0, outside = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const float px = x + 0.5f - ox, py = y + 0.5f - oy;  // pixel centre in mesh pixels
                const std::uint8_t* p = &(*pixels)[(y * kSize + x) * 4];
                if (px > min_x + 1 && px < max_x - 1 && py > min_y + 1 && py < max_y - 1) {
                    ++inside;
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_NEAR(p[ch], c.want[ch], 1) << c.name << " at (" << x << ", " << y << ")";
                    ASSERT_EQ(p[3], 255);
                } else if (px < min_x - 1 || px > max_x + 1 || py < min_y - 1 || py > max_y + 1) {
                    ++outside;
                    ASSERT_EQ(p[3], 0) << c.name << " drew outside the glyph at (" << x << ", " << y << ")";
                }
            }
        EXPECT_GT(inside, 50) << c.name;  // the stem is about 4.7 × 35 pixels, less a pixel all round
        EXPECT_GT(outside, 3000) << c.name;
    }
}

QV_GPU_TEST_ON_BACKENDS(TextMeshRendererTest);

}  // namespace
}  // namespace qv::render::text_mesh
