// The point and spot light pass on lavapipe and llvmpipe, over a floor seen
// from straight above (x to the right, z down the image). Each picture is
// predicted pixel by pixel from the geometry with the pass's lighting model
// evaluated on the host, and checked where it must show: the brightest
// pixel under a point light and the unlit far corner, the circle where a
// spot cone meets the floor, the half of a cone an occluder hides in the
// shadow map.
#include "scene/lights/gpu/point_spot_light_renderer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/ground_plane/sheet_test_msaa.hpp"
#include "light_pass_fixture.hpp"
#include "scene/lights/shadow_matrices.hpp"

namespace qv::scene::lights::point_spot_light_renderer_test {
namespace {

using namespace scene::lights::testing;

constexpr std::uint32_t kSize = 64;
constexpr std::uint8_t kAlbedoByte = 128;
constexpr float kAlbedo = kAlbedoByte / 255.0f;
// Bytes of difference allowed between the GPU and the host model.
constexpr int kTolerance = 3;

// The pass's lighting of one light at a surface point, on the host.
Vec3 host_light(const PointSpotLight& light, const Vec3& world, const Vec3& n, const Vec3& eye, float shadow) {
    const Vec3 offset = sub(light.position, world);
    const float d = length(offset);
    const Vec3 to_light = scale(offset, 1.0f / std::max(d, 1e-6f));
    if (d >= light.range) return {0, 0, 0};
    float attenuation = std::max(0.0f, 1.0f - std::pow(d / light.range, 4.0f)) / (1.0f + 0.09f * d + 0.032f * d * d);
    if (light.light_type == kLightTypeSpot) {
        const float s = dot(normalize(scale(light.direction, -1)), to_light);
        const float ci = std::cos(light.inner_cone_angle * 0.5f), co = std::cos(light.outer_cone_angle * 0.5f);
        float cone = 1.0f;
        if (s < co) {
            cone = 0.0f;
        } else if (s <= ci && ci > co) {
            const float t = std::pow((s - co) / (ci - co), 1.0f / (light.penumbra_softness + 0.1f));
            cone = t * t * (3 - 2 * t);
        }
        attenuation *= cone;
    }
    if (attenuation <= 0) return {0, 0, 0};
    const float diffuse = std::max(0.0f, dot(n, to_light));
    const Vec3 half_dir = normalize(add(to_light, normalize(sub(eye, world))));
    const float specular = std::pow(std::max(0.0f, dot(n, half_dir)), 32.0f) * 0.3f;
    return scale(light.color, light.intensity * (diffuse + specular) * attenuation * shadow);
}

using ShadowOf = std::function<float(std::size_t light_index, const Vec3& world)>;

Vec3 host_shade(const PointSpotLightList& list, const Hit& hit, const Vec3& eye, float albedo,
                const ShadowOf& shadow = nullptr) {
    const auto& u = list.uniforms();
    Vec3 color = scale(u.ambient_color, u.ambient_intensity * albedo);
    for (std::size_t i = 0; i < list.count(); ++i) {
        const float visible = shadow ? shadow(i, hit.position) : 1.0f;
        color = add(color, scale(host_light(list.lights()[i], hit.position, hit.normal, eye, visible), albedo));
    }
    if (u.debug_mode == 1) {
        float n = 0;
        for (const PointSpotLight& light : list.lights())
            if (length(sub(light.position, hit.position)) < light.range) n += 1;
        const Vec3 heat{n / 8, std::max(0.0f, 1 - n / 4), std::max(0.0f, 1 - n / 2)};
        color = add(scale(color, 0.5f), scale(heat, 0.5f));
    }
    return color;
}

Camera top_down() { return make_camera({0, 10, 0}, {0, 0, 0}, {0, 0, -1}, 60); }

class PointSpotLightRendererTest : public LightPassTest {
protected:
    PointSpotLightRenderer renderer(const LightPassTargets& targets = kTestTargets) {
        auto made = PointSpotLightRenderer::create(device(), targets);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(*made);
    }

    std::vector<std::uint8_t> draw_deferred(const std::string& name, PointSpotLightRenderer& r, const Camera& camera) {
        r.lights().set_camera(camera.view, camera.proj);
        r.update_buffers(queue());
        return draw(name, kSize, [&](gpu::RenderPass& pass) { r.render_deferred(pass); });
    }

    // Every pixel against the host model; returns the number that differ.
    int compare_with_model(const std::vector<std::uint8_t>& pixels, const GBufferImage& g, const Camera& camera,
                           const PointSpotLightList& list, const ShadowOf& shadow = nullptr,
                           const std::function<bool(std::uint32_t, std::uint32_t)>& skip = nullptr) {
        int differing = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                if (skip && skip(x, y)) continue;
                const Hit& hit = g.at(x, y);
                const Vec3 want = hit.hit ? host_shade(list, hit, camera.eye, kAlbedo, shadow) : Vec3{0, 0, 0};
                const auto got = rgb(pixels, kSize, x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(got[c] - to_byte(want[c])) > kTolerance) {
                        if (differing++ < 5)
                            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << got[c]
                                          << " where the model gives " << to_byte(want[c]);
                        break;
                    }
            }
        return differing;
    }
};

TEST_P(PointSpotLightRendererTest, PointLightBrightensTheFloorUnderItAndNotTheFarCorner) {
    const Camera camera = top_down();
    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte);
    const UploadedGBuffer gbuffer = upload(g);
    PointSpotLightRenderer r = renderer();
    // Above the top-left corner of the view; the bottom-right corner is
    // beyond its range.
    ASSERT_TRUE(r.lights().add_point_light({-3, 2, -3}, {1, 1, 1}, 1.0f, 8.0f).ok());
    ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
    const auto pixels = draw_deferred("point_light_over_corner", r, camera);
    expect_no_device_errors();

    EXPECT_EQ(compare_with_model(pixels, g, camera, r.lights()), 0);

    // The brightest pixel is where the model puts it: next to the point
    // under the light (the highlight pulls it a little towards the view's centre).
    auto brightness = [&](std::uint32_t x, std::uint32_t y, bool model) {
        if (!model) {
            const auto c = rgb(pixels, kSize, x, y);
            return static_cast<float>(c[0] + c[1] + c[2]);
        }
        const Vec3 v = host_shade(r.lights(), g.at(x, y), camera.eye, kAlbedo);
        return v[0] + v[1] + v[2];
    };
    std::uint32_t best_gpu = 0, best_model = 0;
    for (std::uint32_t i = 1; i < kSize * kSize; ++i) {
        if (brightness(i % kSize, i / kSize, false) > brightness(best_gpu % kSize, best_gpu / kSize, false)) best_gpu = i;
        if (brightness(i % kSize, i / kSize, true) > brightness(best_model % kSize, best_model / kSize, true)) best_model = i;
    }
    const auto under = pixel_of(camera, {-3, 0, -3}, kSize);
    EXPECT_NEAR(best_gpu % kSize, best_model % kSize, 1.5);
    EXPECT_NEAR(best_gpu / kSize, best_model / kSize, 1.5);
    EXPECT_NEAR(best_gpu % kSize, under[0], 3.0);
    EXPECT_NEAR(best_gpu / kSize, under[1], 3.0);

    // Under the light against the far corner, which only the ambient light reaches.
    const auto near = rgb(pixels, kSize, static_cast<std::uint32_t>(under[0]), static_cast<std::uint32_t>(under[1]));
    const auto far = rgb(pixels, kSize, kSize - 2, kSize - 2);
    const Vec3 far_model = host_shade(r.lights(), g.at(kSize - 2, kSize - 2), camera.eye, kAlbedo);
    EXPECT_EQ(far[0], to_byte(far_model[0]));  // ambient only: 0.3 x 0.2 x albedo
    EXPECT_EQ(far[0], to_byte(0.3f * 0.2f * kAlbedo));
    EXPECT_GT(near[0], 12 * far[0]);
}

TEST_P(PointSpotLightRendererTest, SpotConeEdgeLandsWhereTheConeMeetsTheFloor) {
    const Camera camera = top_down();
    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte);
    const UploadedGBuffer gbuffer = upload(g);
    PointSpotLightRenderer r = renderer();
    // 5 above the floor; the outer cone (60 degrees across) meets the floor
    // on a circle of radius 5 tan 30, the inner (40) on one of 5 tan 20.
    ASSERT_TRUE(r.lights().add_spot_light({0, 5, 0}, {0, -1, 0}, {1, 1, 1}, 2.0f, 20.0f, 40, 60, 1.0f).ok());
    ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
    const auto pixels = draw_deferred("spot_cone_on_floor", r, camera);
    expect_no_device_errors();

    EXPECT_EQ(compare_with_model(pixels, g, camera, r.lights()), 0);

    const float outer_radius = 5 * std::tan(30 * kRadiansPerDegree);
    const float inner_radius = 5 * std::tan(20 * kRadiansPerDegree);
    const int ambient = to_byte(0.3f * 0.2f * kAlbedo);
    // Every pixel whose floor point is a pixel's width (0.18) outside the
    // outer circle shows the ambient light alone; every one inside the
    // inner circle is lit well above it.
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const Vec3& p = g.at(x, y).position;
            const float r_floor = std::hypot(p[0], p[2]);
            const int red = rgb(pixels, kSize, x, y)[0];
            if (r_floor > outer_radius + 0.2f) {
                ASSERT_EQ(red, ambient) << x << "," << y;
            }
            if (r_floor < inner_radius - 0.2f) {
                ASSERT_GT(red, ambient + 60) << x << "," << y;
            }
        }
    // Along the middle row the light ends at the predicted circle.
    const std::uint32_t row = kSize / 2;
    std::uint32_t last_lit = kSize / 2;
    for (std::uint32_t x = kSize / 2; x < kSize; ++x)
        if (rgb(pixels, kSize, x, row)[0] > ambient) last_lit = x;
    const float edge_pixel = pixel_of(camera, {outer_radius, 0, 0}, kSize)[0];
    EXPECT_NEAR(last_lit + 0.5f, edge_pixel, 1.0f);
}

// The occluder: a square 2.5 above the floor, over x in [0, 3], z in [-3, 3],
// drawn into the light's layer with the light's matrix.
constexpr std::string_view kOccluderWgsl = R"(
@group(0) @binding(0) var<uniform> light_matrix: mat4x4<f32>;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec3<f32>, 6>(vec3<f32>(0.0, 2.5, -3.0), vec3<f32>(3.0, 2.5, -3.0), vec3<f32>(3.0, 2.5, 3.0),
                                      vec3<f32>(0.0, 2.5, -3.0), vec3<f32>(3.0, 2.5, 3.0), vec3<f32>(0.0, 2.5, 3.0));
    return light_matrix * vec4<f32>(corners[i], 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

TEST_P(PointSpotLightRendererTest, ShadowMapHidesWhatTheOccluderCovers) {
    const Camera camera = top_down();
    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte);
    const UploadedGBuffer gbuffer = upload(g);

    constexpr std::uint32_t kShadowSize = 128;
    // Two layers: the light's, and one no light uses (a single-layer
    // texture is no array on the GL backend).
    auto made_shadow_map = gpu::create_texture(
        device(), gpu::texture_2d_array("shadow map", kShadowSize, kShadowSize, 2, WGPUTextureFormat_Depth32Float,
                                        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
    ASSERT_TRUE(made_shadow_map.ok());
    const gpu::Texture shadow_map = std::move(*made_shadow_map);
    const gpu::Texture scratch = make_texture(kShadowSize, kShadowSize, kTargetFormat, WGPUTextureUsage_RenderAttachment);
    auto layer_view = gpu::create_view(shadow_map, gpu::view_2d("shadow layer 0", 0));
    auto array_view = gpu::create_view(shadow_map, gpu::view_2d_array("shadow layers"));
    ASSERT_TRUE(layer_view.ok() && array_view.ok());

    const PointSpotLight spot = make_spot_light({0, 5, 0}, {0, -1, 0}, {1, 1, 1}, 2.0f, 20.0f, 40, 60, 1.0f);
    const Mat4 light_matrix = light_view_projection(spot);
    const gpu::Buffer matrix_buffer = make_buffer(sizeof(Mat4), WGPUBufferUsage_Uniform, light_matrix.data());
    const gpu::RenderPipeline occluder = make_render_pipeline(make_shader(kOccluderWgsl), kTargetFormat,
                                                              WGPUTextureFormat_Depth32Float);
    auto occluder_group = gpu::create_bind_group(device(), "occluder", gpu::bind_group_layout_of(occluder, 0),
                                                 {gpu::buffer_entry(0, matrix_buffer)});
    ASSERT_TRUE(occluder_group.ok());
    run_commands([&](const gpu::CommandEncoder& encoder) {
        render_pass(encoder, make_view(scratch), {0, 0, 0, 0}, &*layer_view, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(occluder);
            pass.set_bind_group(0, *occluder_group);
            pass.draw(6, 1);
        });
    });

    // A floor point is hidden when its line to the light crosses the
    // square: at half height, (x / 2, z / 2) inside it.
    auto hidden = [](const Vec3& p) { return p[0] / 2 > 0 && p[0] / 2 < 3 && std::fabs(p[2] / 2) < 3; };
    struct Case {
        const char* name;
        const char* quality;
        bool casts_shadows;
        bool shadowed;
    };
    const Case cases[] = {
        {"spot_shadow_low", "low", true, true},
        {"spot_shadow_medium", "medium", true, true},
        {"spot_shadow_off", "off", true, false},
        {"spot_shadow_disabled_on_light", "high", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointSpotLightRenderer r = renderer();
        const std::uint32_t id = *r.lights().add_spot_light(spot.position, spot.direction, spot.color, spot.intensity,
                                                            spot.range, 40, 60, 1.0f);
        ASSERT_TRUE(r.lights().set_shadow_quality(c.quality).ok());
        ASSERT_TRUE(r.lights().set_shadows(id, c.casts_shadows).ok());
        ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
        ASSERT_TRUE(r.bind_shadow_map(device(), *array_view, 2, kShadowSize).ok());
        const auto pixels = draw_deferred(c.name, r, camera);
        expect_no_device_errors();

        const ShadowOf shadow = [&](std::size_t, const Vec3& p) { return c.shadowed && hidden(p) ? 0.0f : 1.0f; };
        // The filtered shadow's soft edge (x = 0) is left out.
        const float edge = pixel_of(camera, {0, 0, 0}, kSize)[0];
        EXPECT_EQ(compare_with_model(pixels, g, camera, r.lights(), shadow,
                                     [&](std::uint32_t x, std::uint32_t) { return std::fabs(x + 0.5f - edge) < 2.5f; }),
                  0);
        // Left of the occluder's shadow the cone is lit; right of it only
        // the ambient light is left when shadows are on.
        const auto left = pixel_of(camera, {-1.5f, 0, 0.5f}, kSize), right = pixel_of(camera, {1.5f, 0, 0.5f}, kSize);
        const int lit = rgb(pixels, kSize, static_cast<std::uint32_t>(left[0]), static_cast<std::uint32_t>(left[1]))[0];
        const int other = rgb(pixels, kSize, static_cast<std::uint32_t>(right[0]), static_cast<std::uint32_t>(right[1]))[0];
        EXPECT_GT(lit, 100);
        if (c.shadowed) {
            EXPECT_EQ(other, to_byte(0.3f * 0.2f * kAlbedo));
        } else {
            EXPECT_NEAR(other, lit, 2);
        }
    }
}

TEST_P(PointSpotLightRendererTest, ForwardEntryLightsAMeshAsTheDeferredPassLightsTheFloor) {
    const Camera camera = top_down();
    PointSpotLightRenderer r = renderer();
    ASSERT_TRUE(r.lights().add_point_light({-3, 2, -3}, {1, 0.5f, 0.25f}, 1.0f, 8.0f).ok());
    ASSERT_TRUE(r.lights().add_spot_light({2, 4, 2}, {0, -1, 0}, {0, 0.5f, 1}, 2.0f, 20.0f, 30, 50, 0.5f).ok());
    r.lights().set_camera(camera.view, camera.proj);
    r.update_buffers(queue());
    // Position, normal, uv: two triangles of floor wider than the view.
    const std::vector<float> vertices = {
        -8, 0, -8, 0, 1, 0, 0, 0, -8, 0, 8, 0, 1, 0, 0, 1, 8, 0, 8, 0, 1, 0, 1, 1,
        -8, 0, -8, 0, 1, 0, 0, 0, 8, 0, 8, 0, 1, 0, 1, 1, 8, 0, -8, 0, 1, 0, 1, 0,
    };
    const gpu::Buffer buffer = make_buffer(vertices.size() * 4, WGPUBufferUsage_Vertex, vertices.data());
    const auto pixels = draw("forward_floor", kSize, [&](gpu::RenderPass& pass) { r.render_forward(pass, buffer, 6); });
    expect_no_device_errors();

    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte);
    int differing = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const Vec3 want = host_shade(r.lights(), g.at(x, y), camera.eye, 0.8f);
            const auto got = rgb(pixels, kSize, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - to_byte(want[c])) > kTolerance && differing++ < 5)
                    ADD_FAILURE() << x << "," << y << " channel " << c << ": " << got[c] << " vs " << to_byte(want[c]);
        }
    EXPECT_EQ(differing, 0);
}

TEST_P(PointSpotLightRendererTest, LightBoundsViewTintsWhatEachLightReaches) {
    const Camera camera = top_down();
    const GBufferImage g = cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte);
    const UploadedGBuffer gbuffer = upload(g);
    PointSpotLightRenderer r = renderer();
    // Two overlapping reaches: the floor within both, within one, within none.
    ASSERT_TRUE(r.lights().add_point_light({-2, 1, 0}, {1, 1, 1}, 0.5f, 3.5f).ok());
    ASSERT_TRUE(r.lights().add_point_light({1, 1, 0}, {1, 1, 1}, 0.5f, 3.5f).ok());
    ASSERT_TRUE(r.lights().set_debug_mode("show_light_bounds").ok());
    ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
    const auto pixels = draw_deferred("light_bounds", r, camera);
    expect_no_device_errors();
    // Pixels on a reach's boundary may fall either way.
    auto on_a_boundary = [&](std::uint32_t x, std::uint32_t y) {
        for (const PointSpotLight& light : r.lights().lights())
            if (std::fabs(length(sub(light.position, g.at(x, y).position)) - light.range) < 0.25f) return true;
        return false;
    };
    EXPECT_EQ(compare_with_model(pixels, g, camera, r.lights(), nullptr, on_a_boundary), 0);
    // Outside both reaches: half the ambient floor and half of (0, 1, 1).
    const auto corner = rgb(pixels, kSize, 1, kSize - 2);
    EXPECT_NEAR(corner[1], to_byte(0.5f * 0.3f * 0.2f * kAlbedo + 0.5f), 1);
    EXPECT_NEAR(corner[0], to_byte(0.5f * 0.3f * 0.2f * kAlbedo), 1);
}

TEST_P(PointSpotLightRendererTest, DrawsNothingWithoutLightsOrGBuffer) {
    const Camera camera = top_down();
    const UploadedGBuffer gbuffer = upload(cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte));
    struct Case {
        const char* name;
        bool light;
        bool gbuffer;
    };
    for (const Case c : {Case{"no_gbuffer", true, false}, Case{"no_lights", false, true}}) {
        PointSpotLightRenderer r = renderer();
        if (c.light) {
            ASSERT_TRUE(r.lights().add_point_light({0, 2, 0}, {1, 1, 1}, 1, 10).ok());
        }
        if (c.gbuffer) {
            ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
        }
        const auto pixels = draw_deferred(c.name, r, camera);
        for (std::uint8_t v : pixels) ASSERT_EQ(v, 0) << c.name;
    }
    PointSpotLightRenderer r = renderer();
    EXPECT_EQ(r.bind_gbuffer(device(), {}).error().kind(), ErrorKind::InvalidArgument);
}

TEST_P(PointSpotLightRendererTest, PipelinesFollowTheOwnersPass) {
    // A multisampled sRGB pass with a depth attachment, as a scene's main
    // pass may be: the light draws there without a validation error, and
    // the resolved floor under it is lit.
    const LightPassTargets targets{WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_Depth32Float, 4};
    const Camera camera = top_down();
    const UploadedGBuffer gbuffer = upload(cast_gbuffer(camera, kSize, std::nullopt, kAlbedoByte));
    PointSpotLightRenderer r = renderer(targets);
    ASSERT_TRUE(r.lights().add_point_light({0, 2, 0}, {1, 1, 1}, 1, 10).ok());
    ASSERT_TRUE(r.bind_gbuffer(device(), gbuffer.views()).ok());
    r.lights().set_camera(camera.view, camera.proj);
    r.update_buffers(queue());

    auto pixels = sheet_test::render_msaa_srgb(device(), queue(), kSize, {0.0, 0.0, 0.0, 0.0},
                                               [&](gpu::RenderPass& pass) { r.render_deferred(pass); });
    expect_no_device_errors();
    ASSERT_TRUE(pixels.ok()) << pixels.error().message();
    save_for_a_look("msaa_point_light_" + std::string(display_name(GetParam())), *pixels, kSize);
    EXPECT_GT(rgb(*pixels, kSize, kSize / 2, kSize / 2)[0], 150);  // sRGB-encoded, lit
    EXPECT_LT(rgb(*pixels, kSize, 1, 1)[0], 80);
}

QV_GPU_TEST_ON_BACKENDS(PointSpotLightRendererTest);

}  // namespace
}  // namespace qv::scene::lights::point_spot_light_renderer_test
