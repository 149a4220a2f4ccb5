// The cloud pass on lavapipe and llvmpipe: what it creates, when it rebuilds
// the noise volume, and what it draws over a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/math/look_at.hpp"
#include "foundation/math/perspective.hpp"
#include "render/clouds/gpu/cloud_renderer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::clouds {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kFrameSize = 64;
// The frame the clouds are blended over: opaque dark blue.
constexpr gpu::Color kClear{0.0, 0.0, 0.2, 1.0};

class CloudRendererTest : public GpuTest {
protected:
    // Clears a frame, records the cloud draw into it and reads it back as
    // RGBA bytes. `drawn` tells whether the renderer recorded its draw.
    std::vector<std::uint8_t> render(const CloudRenderer& renderer, bool* drawn = nullptr, gpu::Color clear = kClear) {
        gpu::Texture target = make_texture(kFrameSize, kFrameSize, CloudRenderer::kTargetFormat,
                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        gpu::TextureView view = make_view(target);
        bool recorded = false;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, view, clear, nullptr,
                        [&](gpu::RenderPass& pass) { recorded = renderer.draw(pass); });
        });
        if (drawn) *drawn = recorded;
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok()) << pixels.error().display();
        return pixels.ok() ? std::move(*pixels) : std::vector<std::uint8_t>{};
    }

    static std::size_t pixels_unlike_clear(const std::vector<std::uint8_t>& rgba) {
        std::size_t count = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 51) ++count;
        return count;
    }
};

TEST_P(CloudRendererTest, CreatesEverythingItDraws) {
    auto renderer = CloudRenderer::create(device(), queue(), CloudQuality::Medium);
    ASSERT_TRUE(renderer.ok()) << renderer.error().full_text();
    EXPECT_EQ(renderer->noise_edge(), 64u);
    EXPECT_TRUE(renderer->texture_bind_group());
    EXPECT_TRUE(renderer->ibl_bind_group());
    EXPECT_TRUE(renderer->enabled());
    EXPECT_EQ(renderer->animation_time(), 0.0f);
    EXPECT_EQ(renderer->params().quality, CloudQuality::Medium);
    EXPECT_EQ(renderer->uniforms().render_params, (std::array<float, 4>{32.0f, 8.0f, 100.0f, 2.0f}));
    EXPECT_EQ(renderer->uniforms().sun_direction, (std::array<float, 4>{0.3f, 0.7f, 0.2f, 0.8f}));

    auto low = CloudRenderer::create(device(), queue(), CloudQuality::Low);
    ASSERT_TRUE(low.ok()) << low.error().full_text();
    EXPECT_EQ(low->noise_edge(), 32u);
    EXPECT_EQ(low->uniforms().render_params, (std::array<float, 4>{16.0f, 12.0f, 50.0f, 2.0f}));
}

TEST_P(CloudRendererTest, RebuildsTheNoiseVolumeWhenItsEdgeIsOutdated) {
    auto renderer = CloudRenderer::create(device(), queue(), CloudQuality::Low);
    ASSERT_TRUE(renderer.ok()) << renderer.error().full_text();
    const WGPUBindGroup textures_before = renderer->texture_bind_group().get();
    const WGPUBindGroup ibl_before = renderer->ibl_bind_group().get();

    // Nothing is outdated: nothing is rebuilt.
    ASSERT_TRUE(renderer->prepare_frame(device(), queue()).ok());
    EXPECT_EQ(renderer->texture_bind_group().get(), textures_before);

    renderer->params().quality = CloudQuality::High;
    ASSERT_TRUE(renderer->prepare_frame(device(), queue()).ok());
    EXPECT_EQ(renderer->noise_edge(), 128u);
    EXPECT_TRUE(renderer->texture_bind_group());
    EXPECT_NE(renderer->texture_bind_group().get(), textures_before);
    EXPECT_EQ(renderer->ibl_bind_group().get(), ibl_before);

    // Ultra shares High's edge.
    const WGPUBindGroup textures_high = renderer->texture_bind_group().get();
    renderer->params().quality = CloudQuality::Ultra;
    ASSERT_TRUE(renderer->prepare_frame(device(), queue()).ok());
    EXPECT_EQ(renderer->texture_bind_group().get(), textures_high);
}

// A camera 10 units up, looking straight up with a 60 degree view: every
// pixel's ray meets the layer (150 up) 140 to 162 units ahead, well inside
// the fade distance, so the whole frame looks at cloud.
void look_up_at_the_layer(CloudUniforms& uniforms) {
    using foundation::math::Vec3;
    const Vec3 eye{0.0f, 10.0f, 0.0f};
    const auto view = foundation::math::look_at(eye, Vec3{0.0f, 200.0f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f});
    const auto projection = foundation::math::perspective(1.0471976f, 1.0f, 0.1f, 5000.0f);
    uniforms.view_proj = projection * view;
    uniforms.camera_pos = {eye[0], eye[1], eye[2], uniforms.camera_pos[3]};
}

TEST_P(CloudRendererTest, DrawsCloudsOverTheFrame) {
    auto renderer = CloudRenderer::create(device(), queue(), CloudQuality::Low);
    ASSERT_TRUE(renderer.ok()) << renderer.error().full_text();
    renderer->params().coverage = 0.9f;
    renderer->params().density = 1.5f;
    renderer->update_uniforms();
    look_up_at_the_layer(renderer->uniforms());
    renderer->upload_uniforms(queue());
    bool drawn = false;
    const auto clouds = render(*renderer, &drawn);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(clouds.size(), std::size_t{kFrameSize} * kFrameSize * 4);
    EXPECT_GT(pixels_unlike_clear(clouds), std::size_t{kFrameSize} * kFrameSize / 4);
    for (std::size_t i = 3; i < clouds.size(); i += 4) ASSERT_EQ(clouds[i], 255) << "the frame stays opaque";

    // Over a transparent frame the result is the premultiplied cloud itself.
    // Its colour without alpha is the lit cloud colour whatever the opacity:
    // at least the ambient sky and cube terms through the thickest cloud,
    // (0.6 * 0.4 + 0.35 * 140/255 + 0.15 * 189/255) * exp(-0.8) = 0.244 in red.
    const auto alone = render(*renderer, nullptr, gpu::Color{0.0, 0.0, 0.0, 0.0});
    std::size_t translucent = 0;
    for (std::size_t i = 0; i + 3 < alone.size(); i += 4) {
        const int alpha = alone[i + 3];
        if (alpha < 40) continue;
        if (alpha < 128) ++translucent;
        EXPECT_GE(alone[i] / static_cast<float>(alpha), 0.2f) << "pixel " << i / 4 << " alpha " << alpha;
        EXPECT_LE(alone[i + 2], alpha) << "premultiplied colour never exceeds its alpha";
    }
    EXPECT_GT(translucent, 0u);

    // Without density nothing is left to draw.
    renderer->params().density = 0.0f;
    renderer->update_uniforms();
    renderer->upload_uniforms(queue());
    EXPECT_EQ(pixels_unlike_clear(render(*renderer)), 0u);

    // A disabled layer records nothing.
    renderer->set_enabled(false);
    render(*renderer, &drawn);
    EXPECT_FALSE(drawn);
}

QV_GPU_TEST_ON_BACKENDS(CloudRendererTest);

}  // namespace
}  // namespace qv::render::clouds
