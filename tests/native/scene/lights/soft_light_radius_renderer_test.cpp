// The soft-radius light pass over a floor seen from above: every pixel is
// the light's falloff at the distance from the light to the floor point
// under it, so the lit disc is centred under the light wherever the light
// is, and ends where the reach sphere meets the floor.
#include "scene/lights/gpu/soft_light_radius_renderer.hpp"

#include <cmath>

#include "light_pass_fixture.hpp"

namespace qv::scene::lights::soft_light_radius_renderer_test {
namespace {

using namespace scene::lights::testing;

constexpr std::uint32_t kSize = 64;

class SoftLightRadiusRendererTest : public LightPassTest {};

TEST_P(SoftLightRadiusRendererTest, LightsTheFloorAroundThePointUnderTheLight) {
    const Camera camera = make_camera({0, 10, 0}, {0, 0, 0}, {0, 0, -1}, 60);
    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, 255);
    const UploadedGBuffer gbuffer = upload(g);
    auto made = SoftLightRadiusRenderer::create(device(), kTestTargets);
    ASSERT_TRUE(made.ok()) << made.error().display();
    SoftLightRadiusRenderer r = std::move(*made);

    struct Case {
        const char* name;
        Vec3 position;
        float inner, outer;
        const char* mode;
    };
    // Nothing until a depth texture is bound.
    r.update_buffers(queue(), camera.view, camera.proj);
    for (std::uint8_t v : draw("soft_light_unbound", kSize, [&](gpu::RenderPass& p) { r.render(p); }))
        ASSERT_EQ(v, 0);
    ASSERT_TRUE(r.bind_depth(device(), gbuffer.depth_view).ok());

    // The floor under each light is within the inner radius.
    for (const Case c : {Case{"soft_light_left_of_centre", {-2, 3, 1}, 3.5f, 6.0f, "quadratic"},
                         Case{"soft_light_lower_right", {2.5f, 2, 2}, 2.5f, 4.0f, "cubic"}}) {
        SCOPED_TRACE(c.name);
        SoftLightRadius& light = r.light();
        light.set_position(c.position);
        light.set_color({1, 0.5f, 0.25f});
        light.set_inner_radius(c.inner);
        light.set_outer_radius(c.outer);
        light.set_edge_softness(0.5f);
        ASSERT_TRUE(light.set_falloff_mode(c.mode).ok());
        r.update_buffers(queue(), camera.view, camera.proj);
        const auto pixels = draw(c.name, kSize, [&](gpu::RenderPass& p) { r.render(p); });
        expect_no_device_errors();

        int differing = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const float d = length(sub(g.at(x, y).position, c.position));
                const float f = soft_light_falloff(light.uniforms(), d);
                const auto got = rgb(pixels, kSize, x, y);
                const Vec3 want{f, 0.5f * f, 0.25f * f};
                for (int k = 0; k < 3; ++k)
                    if (std::abs(got[k] - to_byte(want[k])) > 2 && differing++ < 5)
                        ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got[k] << " vs " << to_byte(want[k]);
            }
        EXPECT_EQ(differing, 0);
        // Full strength straight under the light; nothing a pixel beyond the
        // circle where the outer radius meets the floor.
        const auto under = pixel_of(camera, {c.position[0], 0, c.position[2]}, kSize);
        EXPECT_EQ(rgb(pixels, kSize, static_cast<std::uint32_t>(under[0]), static_cast<std::uint32_t>(under[1]))[0], 255);
        // Towards the middle of the view, where the circle is in sight.
        const float towards = c.position[0] > 0 ? -1.0f : 1.0f;
        const float reach = std::sqrt(c.outer * c.outer - c.position[1] * c.position[1]);
        const auto beyond = pixel_of(camera, {c.position[0] + towards * (reach + 0.2f), 0, c.position[2]}, kSize);
        EXPECT_EQ(rgb(pixels, kSize, static_cast<std::uint32_t>(beyond[0]), static_cast<std::uint32_t>(beyond[1]))[0], 0);
        const auto inside = pixel_of(camera, {c.position[0] + towards * reach * 0.6f, 0, c.position[2]}, kSize);
        EXPECT_GT(rgb(pixels, kSize, static_cast<std::uint32_t>(inside[0]), static_cast<std::uint32_t>(inside[1]))[0], 0);
    }
}

QV_GPU_TEST_ON_BACKENDS(SoftLightRadiusRendererTest);

}  // namespace
}  // namespace qv::scene::lights::soft_light_radius_renderer_test
