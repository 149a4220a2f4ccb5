// The rectangular area light pass on lavapipe and llvmpipe: a box on a
// floor, an area light beside it facing its +x side, seen from above and
// in front. The picture is predicted pixel by pixel from the rectangle's
// form factor evaluated on the host; the side facing the light is lit, the
// side and top that cannot see it are not, nor is the floor behind the
// light's back.
#include "scene/lights/gpu/rect_area_light_renderer.hpp"

#include <cmath>
#include <vector>

#include "light_pass_fixture.hpp"

namespace qv::scene::lights::rect_area_light_renderer_test {
namespace {

using namespace scene::lights::testing;

constexpr std::uint32_t kSize = 96;
constexpr Box kBox{{-1, 0, -1}, {1, 2, 1}};

// The form factor of the rectangle from a surface point: the polygon clipped
// to the surface's horizon, integrated edge by edge.
float exact_form_factor(const RectAreaLight& light, const Vec3& p, const Vec3& n) {
    const Vec3 hr = scale(light.right, light.width * 0.5f), hu = scale(light.up, light.height * 0.5f);
    const Vec3 c = sub(light.position, p);
    const Vec3 corners[4] = {sub(sub(c, hr), hu), sub(add(c, hr), hu), add(add(c, hr), hu), add(sub(c, hr), hu)};
    std::vector<Vec3> poly;
    for (int i = 0; i < 4; ++i) {
        const Vec3 &a = corners[i], &b = corners[(i + 1) % 4];
        const float ha = dot(a, n), hb = dot(b, n);
        if (ha >= 0) poly.push_back(a);
        if ((ha >= 0) != (hb >= 0)) poly.push_back(add(a, scale(sub(b, a), ha / (ha - hb))));
    }
    if (poly.size() < 3) return 0;
    Vec3 sum{0, 0, 0};
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec3 a = normalize(poly[i]), b = normalize(poly[(i + 1) % poly.size()]);
        const Vec3 x = cross(a, b);
        const float len = length(x);
        if (len > 1e-7f) sum = add(sum, scale(x, std::acos(std::clamp(dot(a, b), -1.0f, 1.0f)) / len));
    }
    return std::fabs(dot(sum, n)) / (2 * kPi);
}

// The light as a point at its centre carrying its area.
float point_form_factor(const RectAreaLight& light, const Vec3& p, const Vec3& n) {
    const Vec3 from_light = sub(p, light.position);
    const float d2 = dot(from_light, from_light);
    const Vec3 dir = scale(from_light, 1 / std::sqrt(d2));
    return light.width * light.height * std::fabs(dot(dir, light.normal)) * std::max(0.0f, -dot(dir, n)) / (kPi * d2);
}

float host_term(const RectAreaLight& light, const Vec3& p, const Vec3& n, bool exact) {
    if (light.two_sided < 0.5f && dot(sub(p, light.position), light.normal) <= 0) return 0;
    return exact ? exact_form_factor(light, p, n) : point_form_factor(light, p, n);
}

class RectAreaLightRendererTest : public LightPassTest {};

TEST_P(RectAreaLightRendererTest, LightsTheSideOfTheBoxFacingIt) {
    const Camera camera = make_camera({7, 4, 6}, {0, 0.8f, 0}, {0, 1, 0}, 50);
    const GBufferImage g = cast_gbuffer(camera, kSize, kBox, 255);
    const UploadedGBuffer gbuffer = upload(g);

    struct Case {
        const char* name;
        bool exact;
    };
    for (const Case c : {Case{"area_light_box", true}, Case{"area_light_box_point_approximation", false}}) {
        SCOPED_TRACE(c.name);
        auto made = LTCRectAreaLightRenderer::create(device(), queue(), kTestTargets);
        ASSERT_TRUE(made.ok()) << made.error().display();
        LTCRectAreaLightRenderer r = std::move(*made);
        // Two units off the box's +x side, facing it (right x up = -x).
        auto id = r.lights().add(custom_rect_area_light({3, 1, 0}, {0, 0, 1}, {0, 1, 0}, 1.6f, 1.2f, {1, 0.8f, 0.6f},
                                                        4.0f, false));
        ASSERT_TRUE(id.ok());
        r.lights().set_approximation_enabled(c.exact);
        ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
        ASSERT_TRUE(r.update_buffers(device(), queue(), camera.view, camera.proj).ok());
        const auto pixels = draw(c.name, kSize, [&](gpu::RenderPass& p) { r.render(p); });
        expect_no_device_errors();

        const RectAreaLight& light = r.lights().lights()[0];
        auto predicted = [&](std::uint32_t x, std::uint32_t y) {
            const Hit& hit = g.at(x, y);
            const float term = hit.hit ? host_term(light, hit.position, hit.normal, c.exact) * light.intensity : 0;
            return Vec3{term * light.color[0], term * light.color[1], term * light.color[2]};
        };
        int differing = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const Vec3 want = predicted(x, y);
                const auto got = rgb(pixels, kSize, x, y);
                for (int k = 0; k < 3; ++k)
                    if (std::abs(got[k] - to_byte(want[k])) > 3 && differing++ < 5)
                        ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got[k] << " vs " << to_byte(want[k]);
            }
        EXPECT_EQ(differing, 0);

        auto red_at = [&](const Vec3& world, const Vec3& normal) {
            const auto px = pixel_of(camera, world, kSize);
            EXPECT_TRUE(px[0] >= 0 && px[0] < kSize && px[1] >= 0 && px[1] < kSize) << "out of view";
            const auto x = std::min(static_cast<std::uint32_t>(std::max(px[0], 0.0f)), kSize - 1);
            const auto y = std::min(static_cast<std::uint32_t>(std::max(px[1], 0.0f)), kSize - 1);
            EXPECT_EQ(g.at(x, y).normal, normal) << "the pixel shows another face";
            return rgb(pixels, kSize, x, y)[0];
        };
        EXPECT_GT(red_at({1, 1, 0}, {1, 0, 0}), 100);  // the side facing the light
        EXPECT_EQ(red_at({0, 1, 1}, {0, 0, 1}), 0);    // the side at right angles, the light behind its horizon
        EXPECT_EQ(red_at({0, 2, 0}, {0, 1, 0}), 0);    // the top, above the light
        EXPECT_GT(red_at({2, 0, 0}, {0, 1, 0}), 20);   // the floor in front of the light
        EXPECT_EQ(red_at({4, 0, 0.5f}, {0, 1, 0}), 0);  // the floor behind its back
    }
}

TEST_P(RectAreaLightRendererTest, DrawsNothingWithoutLightsAndKeepsUpWithAGrowingList) {
    const Camera camera = make_camera({7, 4, 6}, {0, 0.8f, 0}, {0, 1, 0}, 50);
    const UploadedGBuffer gbuffer = upload(cast_gbuffer(camera, kSize, kBox, 255));
    auto made = LTCRectAreaLightRenderer::create(device(), queue(), kTestTargets, 40);
    ASSERT_TRUE(made.ok());
    LTCRectAreaLightRenderer r = std::move(*made);
    ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
    ASSERT_TRUE(r.update_buffers(device(), queue(), camera.view, camera.proj).ok());
    for (std::uint8_t v : draw("area_light_none", kSize, [&](gpu::RenderPass& p) { r.render(p); })) ASSERT_EQ(v, 0);

    // Forty dim lights outgrow the first light buffer; the last one added
    // is the one beside the box, and it still shows.
    for (int i = 0; i < 39; ++i)
        ASSERT_TRUE(r.lights().add(standard_rect_area_light({-20, 5, -20}, 0.1f, 0.1f, {1, 1, 1}, 0.001f)).ok());
    ASSERT_TRUE(r.lights()
                    .add(custom_rect_area_light({3, 1, 0}, {0, 0, 1}, {0, 1, 0}, 1.6f, 1.2f, {1, 1, 1}, 4.0f, false))
                    .ok());
    ASSERT_TRUE(r.update_buffers(device(), queue(), camera.view, camera.proj).ok());
    const auto pixels = draw("area_light_forty", kSize, [&](gpu::RenderPass& p) { r.render(p); });
    expect_no_device_errors();
    const auto side = pixel_of(camera, {1, 1, 0}, kSize);
    EXPECT_GT(rgb(pixels, kSize, static_cast<std::uint32_t>(side[0]), static_cast<std::uint32_t>(side[1]))[0], 100);
}

QV_GPU_TEST_ON_BACKENDS(RectAreaLightRendererTest);

}  // namespace
}  // namespace qv::scene::lights::rect_area_light_renderer_test
