// The sky pass and the VODUZA tables on a real device: when nothing is
// drawn, the Hosek-Wilkie sky against the published formula, every model
// at exposure 3 against its host evaluation (below saturation, brighter
// towards the sun), the night blend, the VODUZA sky and its sun disk against
// the host lookup of the same tables, the table uploads with their
// refusals, and the table cache. QV_TERRAIN_TEST_PNG_DIR saves the skies as
// the background pass would show them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/atmosphere/runtime_handle.hpp"
#include "render/atmosphere/support.hpp"
#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "foundation/memory/registry.hpp"
#include "support/log_capture.hpp"
#include "terrain/renderer/state/atmosphere_luts.hpp"
#include "terrain/renderer/lighting_scene.hpp"
#include "terrain/renderer/sky_host_model.hpp"
#include "terrain/renderer/passes/sky/sky_pass.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/sky/sky_records.hpp"
#include "terrain/sky/hosek_sky.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::submit_encoder;

class SkyPassGpuTest : public testing::TerrainLightingTest {};

// A right-handed look-at from the origin along `forward` with +Z up.
render::camera::Mat4 look_along(const std::array<float, 3>& forward) {
    const float len = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    const std::array<float, 3> f{forward[0] / len, forward[1] / len, forward[2] / len};
    std::array<float, 3> side{f[1], -f[0], 0.0f};  // f x (0, 0, 1)
    const float side_len = std::sqrt(side[0] * side[0] + side[1] * side[1]);
    side = {side[0] / side_len, side[1] / side_len, 0.0f};
    const std::array<float, 3> up{side[1] * f[2] - side[2] * f[1], side[2] * f[0] - side[0] * f[2],
                                  side[0] * f[1] - side[1] * f[0]};
    render::camera::Mat4 view = render::camera::Mat4::identity();
    for (int c = 0; c < 3; ++c) {
        view.at(0, c) = side[c];
        view.at(1, c) = up[c];
        view.at(2, c) = -f[c];
    }
    return view;
}

// 90 degrees across both axes, or narrower with a larger `focal`.
render::camera::Mat4 perspective(float focal = 1.0f) {
    render::camera::Mat4 proj;
    proj.at(0, 0) = focal;
    proj.at(1, 1) = focal;
    proj.at(2, 2) = 100.0f / (0.1f - 100.0f);
    proj.at(3, 2) = -1.0f;
    proj.at(2, 3) = 0.1f * 100.0f / (0.1f - 100.0f);
    return proj;
}

std::vector<float> rgba16_pixels(const TerrainScene& scene, const RenderedSky& sky) {
    auto bytes = gpu::read_texture(scene.device(), scene.queue(), sky.texture->texture(), 8);
    EXPECT_TRUE(bytes.ok());
    std::vector<float> out;
    if (!bytes) return out;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
        std::uint16_t half;
        std::memcpy(&half, bytes->data() + i, 2);
        out.push_back(foundation::util::half_to_float(half));
    }
    return out;
}

using foundation::math::Vec3;
using testing::Rgb;

// The sun's irradiance that the VODUZA tests use. The tables hold radiance
// per unit irradiance: about 0.02 in blue overhead and up to 0.25 on the
// horizon below a sun 20 degrees up. At exposure 3 this makes the overhead
// sky a clear middle blue after the terrain's tone mapping and keeps the
// brightest sky beside the sun below white (the ACES fit reaches 250 of 255
// after sRGB encoding at about 3).
constexpr float kVoduzaSunIntensity = 2.5f;

// One rendered sky texture read back, with the camera block that made it.
struct SkyImage {
    std::vector<float> rgba;
    std::uint32_t width = 0, height = 0;
    terrain::sky::SkyCameraBlock camera;

    Rgb texel(std::uint32_t x, std::uint32_t y) const {
        const float* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    Vec3 direction(std::uint32_t x, std::uint32_t y) const {
        return testing::sky_texel_direction(camera, x, y, width, height);
    }
};

SkyImage render_sky(TerrainScene& scene, VoduzaLutCache& cache, const terrain::params::DecodedTerrainSettings& decoded,
                    const render::camera::Mat4& view, const render::camera::Mat4& proj, const foundation::math::Vec3& eye,
                    std::uint32_t width, std::uint32_t height) {
    SkyImage image;
    image.width = width;
    image.height = height;
    image.camera = terrain::sky::sky_camera(view, proj, eye);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sky test");
    auto sky = render_sky_texture(scene, cache, encoder, decoded, view, proj, eye, width, height);
    EXPECT_TRUE(sky.ok()) << sky.error().message();
    if (!sky || !sky->has_value()) return image;
    submit_encoder(scene.device(), scene.queue(), encoder);
    image.rgba = rgba16_pixels(scene, **sky);
    return image;
}

// Side by side, each texel through `display` (to 0..1), as a PNG.
template <class Display>
void save_sky_png(const std::string& name, const std::vector<const SkyImage*>& images, Display display) {
    const char* dir = std::getenv("QV_TERRAIN_TEST_PNG_DIR");
    if (!dir || images.empty()) return;
    const std::uint32_t height = images[0]->height;
    std::uint32_t width = 0;
    for (const SkyImage* i : images) width += i->width + 1;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 255);
    std::uint32_t x0 = 0;
    for (const SkyImage* image : images) {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < image->width; ++x) {
                const Rgb shown = display(image->texel(x, y));
                for (int c = 0; c < 3; ++c)
                    rgba[(std::size_t(y) * width + x0 + x) * 4 + c] =
                        static_cast<std::uint8_t>(std::lround(std::clamp(shown[c], 0.0f, 1.0f) * 255.0f));
            }
        x0 += image->width + 1;
    }
    (void)formats::files::write_png_rgba8_with_settings(std::string(dir) + "/" + name, rgba, width, height, {});
}

float luminance(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// A unit vector at `elevation_deg` above the horizon towards `azimuth_deg`
// (0 along +y, 90 along +x).
Vec3 towards(float azimuth_deg, float elevation_deg) {
    const float a = azimuth_deg * 3.14159265f / 180.0f, e = elevation_deg * 3.14159265f / 180.0f;
    return {std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e)};
}

// The published per-channel formula, with the sky kernel's scale of 0.01.
float hosek_reference(const terrain::sky::HosekSkyState& s, std::size_t ch, float cos_theta, float gamma) {
    const float cos_gamma = std::cos(gamma);
    const float chi = (1.0f + cos_gamma * cos_gamma) /
                      std::pow(1.0f + s.config(ch, 8) * s.config(ch, 8) - 2.0f * s.config(ch, 8) * cos_gamma, 1.5f);
    const float f = (1.0f + s.config(ch, 0) * std::exp(s.config(ch, 1) / (cos_theta + 0.01f))) *
                    (s.config(ch, 2) + s.config(ch, 3) * std::exp(s.config(ch, 4) * gamma) +
                     s.config(ch, 5) * cos_gamma * cos_gamma + s.config(ch, 6) * chi +
                     s.config(ch, 7) * std::sqrt(cos_theta));
    return f * s.radiances[ch] * 0.01f;
}

TEST_P(SkyPassGpuTest, NothingIsRenderedWhenDisabledOrEmpty) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = false;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "no sky");
    const auto before = foundation::memory::ResourceRegistry::global().get_metrics();
    auto none = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, 8, 8);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    decoded.sky.enabled = true;
    for (auto [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}}) {
        auto empty = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, w, h);
        ASSERT_TRUE(empty.ok());
        EXPECT_FALSE(empty->has_value());
    }
    const auto after = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.buffer_count, before.buffer_count);
    EXPECT_EQ(after.texture_count, before.texture_count);
}

TEST_P(SkyPassGpuTest, HosekWilkieSkyMatchesThePublishedFormula) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain::params::SkyModelNative::HosekWilkie;
    decoded.sky.turbidity = 3.0f;
    decoded.sky.ground_albedo = 0.2f;
    decoded.sky.sky_exposure = 2.0f;
    // The sun behind the camera, 37 degrees up; the camera looks 45 degrees up.
    decoded.light.direction = {0.0f, -0.8f, 0.6f};
    const std::array<float, 3> forward{0.0f, 0.70710678f, 0.70710678f};
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "hosek sky");
    auto sky = render_sky_texture(scene, cache, encoder, decoded, look_along(forward), perspective(), {0, 0, 0}, 1, 1);
    ASSERT_TRUE(sky.ok()) << sky.error().message();
    ASSERT_TRUE(sky->has_value());
    EXPECT_FALSE((*sky)->voduza);
    EXPECT_FALSE((*sky)->scattering_view.has_value());
    EXPECT_EQ((*sky)->texture->format(), WGPUTextureFormat_RGBA16Float);
    submit_encoder(scene.device(), scene.queue(), encoder);
    const std::vector<float> pixel = rgba16_pixels(scene, **sky);
    ASSERT_EQ(pixel.size(), 4u);

    // The sun is 98 degrees from the view, far outside its glow: the texel
    // is the formula's radiance exposed and mapped with x / (x + 1).
    const terrain::sky::HosekSkyState state = terrain::sky::hosek_rgb_sky(3.0f, 0.2f, std::asin(0.6f));
    const float cos_theta = forward[2];
    const float gamma = std::acos(forward[1] * -0.8f + forward[2] * 0.6f);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const float exposed = hosek_reference(state, ch, cos_theta, gamma) * 2.0f;
        const float expected = exposed / (exposed + 1.0f);
        EXPECT_NEAR(pixel[ch], expected, 0.01f * expected + 1e-4f) << "channel " << ch;
    }
}

TEST_P(SkyPassGpuTest, AnalyticModelsFillTheOutput) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.light.direction = {0.5f, 0.5f, 0.7071f};
    for (auto model : {terrain::params::SkyModelNative::Preetham, terrain::params::SkyModelNative::Approximate}) {
        decoded.sky.model = model;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "analytic sky");
        auto sky = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0.2f}), perspective(), {0, 0, 0},
                                      16, 8);
        ASSERT_TRUE(sky.ok()) << sky.error().message();
        ASSERT_TRUE(sky->has_value());
        EXPECT_EQ((*sky)->texture->size(), (gpu::Extent3D{16, 8, 1}));
        submit_encoder(scene.device(), scene.queue(), encoder);
        const std::vector<float> pixels = rgba16_pixels(scene, **sky);
        ASSERT_EQ(pixels.size(), 16u * 8u * 4u);
        for (float v : pixels) ASSERT_TRUE(std::isfinite(v));
        // The top row looks above the horizon.
        EXPECT_GT(pixels[4 * 8 + 2], 0.0f) << static_cast<int>(model);
    }
}

// Texels more than three sun radii from the sun's centre: comparisons leave
// out the disk's soft edge, where a tiny change of direction changes much.
bool off_the_disk(const Vec3& dir, const Vec3& sun, float radius) {
    return foundation::math::dot(dir, sun) < std::cos(3.0f * radius);
}

// A camera 10 degrees above the horizon, towards azimuth 0 or 180.
render::camera::Mat4 horizon_view(bool towards_north) {
    const float c = std::cos(10.0f * 3.14159265f / 180.0f), s = std::sin(10.0f * 3.14159265f / 180.0f);
    return look_along({0.0f, towards_north ? c : -c, s});
}

// Each model's own kernel draws the very sky the kernel that reads the model
// from its block at each pixel draws: the same halves, over skies with the
// sun in view above the horizon, low in the glow and below it in the night
// blend.
TEST_P(SkyPassGpuTest, EachModelsOwnKernelDrawsTheSkyOfTheKernelThatReadsTheModel) {
    LIGHTING_SCENE_OR_SKIP(s);
    auto own = TerrainScene::create(s->scene->device(), s->scene->queue(), s->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& scene = **own;
    auto reading = compute_pipeline(scene.device(), "terrain.sky.shader", shaders::terrain_sky_source(),
                                    "test.sky.reading.pipeline_layout", {&scene.sky.layout0, &scene.sky.layout1},
                                    "test.sky.reading.pipeline", "cs_render_sky");
    ASSERT_TRUE(reading.ok()) << reading.error().message();
    VoduzaLutCache cache;
    using terrain::params::SkyModelNative;
    for (SkyModelNative model : {SkyModelNative::Preetham, SkyModelNative::HosekWilkie, SkyModelNative::Approximate}) {
        const std::size_t code = terrain::sky::sky_model_code(model);
        for (float sun_elevation : {25.0f, 2.0f, -10.0f}) {
            SCOPED_TRACE(::testing::Message() << "model " << code << ", sun at " << sun_elevation << " degrees");
            terrain::params::DecodedTerrainSettings decoded;
            decoded.sky.enabled = true;
            decoded.sky.model = model;
            decoded.sky.sky_exposure = 3.0f;
            const Vec3 sun = towards(10.0f, sun_elevation);
            decoded.light.direction = {sun[0], sun[1], sun[2]};
            // 13 x 7 texels: two workgroups across, one cut short each way.
            auto draw = [&] {
                return render_sky(scene, cache, decoded, horizon_view(true), perspective(), {0, 0, 0}, 13, 7).rgba;
            };
            const std::vector<float> own_kernel = draw();
            ASSERT_EQ(own_kernel.size(), 13u * 7u * 4u);
            // The model's slot, its kernel compiled, then holds the reading one.
            gpu::ComputePipeline specialised = std::exchange(scene.sky.analytic_pipelines[code], *reading);
            const std::vector<float> read_model = draw();
            scene.sky.analytic_pipelines[code] = std::move(specialised);
            ASSERT_EQ(read_model.size(), own_kernel.size());
            EXPECT_EQ(std::memcmp(own_kernel.data(), read_model.data(), own_kernel.size() * sizeof(float)), 0);
        }
    }
}

// Texels agree with the host model to this much: the kernel's deterministic
// arithmetic and the host's libm differ in the last bits, and the texture
// keeps halves (a relative step of 2^-11, about 0.05 %).
constexpr float kAnalyticTexelTolerance = 2e-3f;

TEST_P(SkyPassGpuTest, AnalyticSkiesAtExposureThreeFollowTheHostModelBelowSaturation) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.sky_exposure = 3.0f;
    decoded.sky.turbidity = 2.5f;
    // The sun 20 degrees up in the north (+y).
    const Vec3 sun = towards(0.0f, 20.0f);
    decoded.light.direction = {sun[0], sun[1], sun[2]};
    struct Model {
        terrain::params::SkyModelNative model;
        const char* name;
    };
    const Model models[] = {{terrain::params::SkyModelNative::Preetham, "preetham"},
                            {terrain::params::SkyModelNative::HosekWilkie, "hosek_wilkie"},
                            {terrain::params::SkyModelNative::Approximate, "approximate"}};
    const testing::DisplayEncoding gamma_22{false, 2.2f}, srgb{true, 2.2f};
    for (const Model& m : models) {
        decoded.sky.model = m.model;
        const SkyImage toward = render_sky(scene, cache, decoded, horizon_view(true), perspective(), {0, 0, 0}, 64, 32);
        const SkyImage away = render_sky(scene, cache, decoded, horizon_view(false), perspective(), {0, 0, 0}, 64, 32);
        ASSERT_EQ(toward.rgba.size(), 64u * 32u * 4u) << m.name;
        ASSERT_EQ(away.rgba.size(), 64u * 32u * 4u) << m.name;
        save_sky_png(std::string("sky_") + m.name + "_exposure3.png", {&toward, &away},
                     [&](const Rgb& t) { return testing::encode(t, gamma_22); });
        const terrain::sky::SkyParamsBlock params = terrain::sky::sky_params(decoded.sky, decoded.light.direction, 64, 32);
        for (const SkyImage* image : {&toward, &away})
            for (std::uint32_t y = 0; y < 32; ++y)
                for (std::uint32_t x = 0; x < 64; ++x) {
                    const Vec3 dir = image->direction(x, y);
                    if (!off_the_disk(dir, sun, params.size[2])) continue;
                    const Rgb got = image->texel(x, y);
                    const Rgb expected = testing::analytic_sky_texel(params, dir);
                    for (std::size_t c = 0; c < 3; ++c) {
                        ASSERT_NEAR(got[c], expected[c], kAnalyticTexelTolerance)
                            << m.name << " texel " << x << "," << y << " channel " << c;
                    }
                    for (const auto& encoding : {gamma_22, srgb})
                        for (float v : testing::to_bytes(testing::encode(got, encoding)))
                            ASSERT_LT(v, 250.0f) << m.name << " texel " << x << "," << y << " is saturated";
                }
        // Ten degrees from the sun the sky is brighter than at the same
        // height with the sun behind (x / (x + 1) narrows the gap of the
        // brighter models).
        const float near_sun = luminance(toward.texel(32, 16)), opposite = luminance(away.texel(32, 16));
        EXPECT_GT(near_sun, 1.05f * opposite) << m.name;
    }
}

TEST_P(SkyPassGpuTest, TheSkyTurnsToNightAsTheSunSinksFromFourToEighteenDegrees) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain::params::SkyModelNative::Approximate;
    decoded.sky.sky_exposure = 3.0f;
    struct Case {
        float sun_altitude_deg, night;
    };
    const Case cases[] = {{2.0f, 0.0f}, {-4.0f, 0.0f}, {-11.0f, 0.5f}, {-18.0f, 1.0f}, {-40.0f, 1.0f}};
    for (const Case& c : cases) {
        const Vec3 sun = towards(0.0f, c.sun_altitude_deg);
        decoded.light.direction = {sun[0], sun[1], sun[2]};
        // Nearly straight up, 80 degrees or more from the sun: no glow.
        const SkyImage zenith = render_sky(scene, cache, decoded, look_along({0.0f, 0.2f, 1.0f}), perspective(),
                                           {0, 0, 0}, 1, 1);
        ASSERT_EQ(zenith.rgba.size(), 4u);
        const terrain::sky::SkyParamsBlock params = terrain::sky::sky_params(decoded.sky, decoded.light.direction, 1, 1);
        const Rgb day = testing::approximate(params, zenith.direction(0, 0), sun);
        const Rgb got = zenith.texel(0, 0);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const float exposed = 3.0f * testing::mix(day[ch], testing::kNightColour[ch], c.night);
            EXPECT_NEAR(got[ch], exposed / (exposed + 1.0f), kAnalyticTexelTolerance)
                << "sun at " << c.sun_altitude_deg << " channel " << ch;
        }
    }
}

// A VODUZA sky on the shipped tables of the standard atmosphere, the sun at
// the tests' intensity; nothing when the bank cannot serve them.
std::optional<terrain::params::DecodedTerrainSettings> voduza_settings(float exposure) {
    auto handle = render::atmosphere::AtmosphereLutHandle::load_shipped(render::atmosphere::standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4));
    EXPECT_TRUE(handle.ok()) << handle.error().message();
    if (!handle) return std::nullopt;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain::params::SkyModelNative::Voduza;
    decoded.sky.lut_handle = std::move(*handle);
    decoded.sky.sky_exposure = exposure;
    decoded.sky.sun_intensity = kVoduzaSunIntensity;
    return decoded;
}

// The VODUZA texels agree with the host lookup of the same tables to this
// fraction: both read the same halves with the same weights, so what is
// left is the order of the float sums, the kernel's deterministic square
// roots, and the half the texture stores (a relative step of 2^-11).
constexpr float kVoduzaRelativeTolerance = 5e-3f;

TEST_P(SkyPassGpuTest, VoduzaSkyIsTheHostLookupOfItsTablesBrightestTowardsTheSun) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    auto settings = voduza_settings(3.0f);
    ASSERT_TRUE(settings.has_value());
    terrain::params::DecodedTerrainSettings& decoded = *settings;
    const render::atmosphere::AtmosphereLutHandle& handle = *decoded.sky.lut_handle;
    VoduzaLutCache cache;
    const Vec3 sun = towards(0.0f, 20.0f);
    decoded.light.direction = {sun[0], sun[1], sun[2]};
    const float radius = terrain::sky::sky_params(decoded.sky, decoded.light.direction, 1, 1).size[2];
    for (const float altitude : {0.0f, 3000.0f}) {
        const foundation::math::Vec3 eye{0.0f, 0.0f, altitude};
        const SkyImage toward = render_sky(scene, cache, decoded, horizon_view(true), perspective(), eye, 64, 32);
        const SkyImage away = render_sky(scene, cache, decoded, horizon_view(false), perspective(), eye, 64, 32);
        ASSERT_EQ(toward.rgba.size(), 64u * 32u * 4u);
        ASSERT_EQ(away.rgba.size(), 64u * 32u * 4u);
        const testing::DisplayEncoding srgb{true, 2.2f};
        save_sky_png("sky_voduza_exposure3_altitude" + std::to_string(static_cast<int>(altitude)) + ".png",
                     {&toward, &away}, [&](const Rgb& t) { return testing::encode(testing::aces(t), srgb); });
        const terrain::sky::AtmosphereScatteringBlock block =
            terrain::sky::atmosphere_scattering_params(decoded.sky, handle.luts().config, decoded.light.direction, eye);
        for (const SkyImage* image : {&toward, &away})
            for (std::uint32_t y = 0; y < 32; ++y)
                for (std::uint32_t x = 0; x < 64; ++x) {
                    const Vec3 dir = image->direction(x, y);
                    if (!off_the_disk(dir, sun, radius)) continue;
                    const Rgb got = image->texel(x, y);
                    const Rgb expected = terrain::sky::voduza_sky_texel(handle.luts(), block, radius, {dir[0], dir[1], dir[2]});
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float error = std::fabs(got[c] - expected[c]) / std::max(expected[c], 1e-3f);
                        ASSERT_LE(error, kVoduzaRelativeTolerance)
                            << "altitude " << altitude << " texel " << x << "," << y << " channel " << c << ": "
                            << got[c] << " against " << expected[c];
                    }
                    for (float v : testing::to_bytes(testing::encode(testing::aces(got), srgb)))
                        ASSERT_LT(v, 250.0f) << "altitude " << altitude << " texel " << x << "," << y << " is saturated";
                }
        // Ten degrees from the sun the sky outshines the sky opposite it,
        // in red most of all: the haze's forward lobe scatters every colour,
        // while the sky opposite is mostly the blue of the air.
        const Rgb near_sun = toward.texel(32, 16), opposite = away.texel(32, 16);
        EXPECT_GT(luminance(near_sun), 1.3f * luminance(opposite)) << altitude;
        EXPECT_GT(near_sun[0], 1.6f * opposite[0]) << altitude;
        // Overhead the sky is blue.
        const Rgb overhead = toward.texel(32, 0);
        EXPECT_GT(overhead[2], 1.3f * overhead[0]) << altitude;
    }
}

TEST_P(SkyPassGpuTest, VoduzaSunDiskIsSeenThroughTheTransmittanceTable) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    auto settings = voduza_settings(1.0f);
    ASSERT_TRUE(settings.has_value());
    terrain::params::DecodedTerrainSettings& decoded = *settings;
    const render::atmosphere::AtmosphereLutHandle& handle = *decoded.sky.lut_handle;
    VoduzaLutCache cache;
    const float radius = terrain::sky::sky_params(decoded.sky, {0, 0, 1}, 1, 1).size[2];
    // A 4 degree wide view centred on the sun, half a degree a texel: the
    // middle texels lie inside the disk (0.53 degrees in radius), the
    // corners 2.5 degrees out.
    struct Case {
        float sun_altitude_deg;
        bool disk;
    };
    const Case cases[] = {{30.0f, true}, {4.0f, true}, {-3.0f, false}};
    Rgb high_disk{}, low_disk{};
    for (const Case& c : cases) {
        const Vec3 sun = towards(0.0f, c.sun_altitude_deg);
        decoded.light.direction = {sun[0], sun[1], sun[2]};
        const SkyImage view = render_sky(scene, cache, decoded, look_along(sun), perspective(28.6f), {0, 0, 0}, 8, 8);
        ASSERT_EQ(view.rgba.size(), 8u * 8u * 4u);
        const terrain::sky::AtmosphereScatteringBlock block =
            terrain::sky::atmosphere_scattering_params(decoded.sky, handle.luts().config, decoded.light.direction, {0, 0, 0});
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) {
                const Vec3 dir = view.direction(x, y);
                const Rgb expected = terrain::sky::voduza_sky_texel(handle.luts(), block, radius, {dir[0], dir[1], dir[2]});
                const Rgb got = view.texel(x, y);
                for (std::size_t ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(got[ch], expected[ch], kVoduzaRelativeTolerance * std::max(expected[ch], 1e-3f))
                        << c.sun_altitude_deg << " texel " << x << "," << y << " channel " << ch;
            }
        // The centre is the disk itself, well above the sky 2.5 degrees
        // out. Once the sun has set there is no disk: from the ground, a
        // view below the horizon crosses no air and stays black.
        const Rgb centre = view.texel(4, 4), corner = view.texel(0, 0);
        if (c.disk) {
            EXPECT_GT(centre[0], corner[0] + 0.25f * kVoduzaSunIntensity) << c.sun_altitude_deg;
            (c.sun_altitude_deg > 10.0f ? high_disk : low_disk) = centre;
        } else {
            for (float v : centre) EXPECT_LT(v, 1e-3f) << c.sun_altitude_deg;
        }
    }
    // Through the long path of a low sun the disk turns red.
    EXPECT_GT(low_disk[0] / low_disk[2], 1.5f * (high_disk[0] / high_disk[2]));
}

TEST_P(SkyPassGpuTest, VoduzaNeedsAHandleAndUploadsItsTablesOnce) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain::params::SkyModelNative::Voduza;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "voduza sky");
    auto refused = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, 4, 4);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "VODUZA TerrainRenderer has no typed LUT handle; refusing to render with an implicit or legacy atmosphere");
    EXPECT_EQ(cache.size(), 0u);

    auto handle = render::atmosphere::AtmosphereLutHandle::from_luts(render::atmosphere::testing::tiny_luts());
    ASSERT_TRUE(handle.ok()) << handle.error().message();
    decoded.sky.lut_handle = *handle;
    ::qv::testing::LogCapture logs;
    for (int frame = 0; frame < 2; ++frame) {
        auto sky = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0.3f}), perspective(),
                                      {0, 0, 120.0f}, 4, 4);
        ASSERT_TRUE(sky.ok()) << sky.error().message();
        ASSERT_TRUE(sky->has_value());
        EXPECT_TRUE((*sky)->voduza);
        EXPECT_TRUE((*sky)->scattering_view.has_value());
    }
    EXPECT_EQ(cache.size(), 1u);
    std::vector<std::string> uploads;
    for (const auto& r : logs.records())
        if (r.target == "quarvex::terrain::renderer::atmosphere") uploads.push_back(r.message);
    ASSERT_EQ(uploads.size(), 1u);
    // 16 + 64 + 32 halves of the tiny tables.
    EXPECT_EQ(uploads[0], "uploaded 224 bytes of tracked VODUZA LUT textures for custom-baked payload " +
                              handle->deterministic_sha256_hex());
    submit_encoder(scene.device(), scene.queue(), encoder);
}

TEST_P(SkyPassGpuTest, TheTableCacheHoldsSixteenIdentities) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    std::vector<render::atmosphere::AtmosphereLutHandle> handles;
    for (std::uint16_t i = 0; i < 17; ++i) {
        render::atmosphere::AtmosphereLuts luts = render::atmosphere::testing::tiny_luts();
        luts.accumulated_scattering = render::atmosphere::testing::filled_lut(2, 2, 4, static_cast<std::uint16_t>(0x3800 + i), 0x3800);
        auto handle = render::atmosphere::AtmosphereLutHandle::from_luts(std::move(luts).seal());
        ASSERT_TRUE(handle.ok()) << handle.error().message();
        handles.push_back(*handle);
    }
    auto use_nothing = [](const AtmosphereGpuLuts&) -> Result<void> { return {}; };
    for (std::size_t i = 0; i < 16; ++i)
        ASSERT_TRUE(cache.with_entry(scene.device(), scene.queue(), handles[i], use_nothing).ok()) << i;
    auto refused = cache.with_entry(scene.device(), scene.queue(), handles[16], use_nothing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "VODUZA LUT cache capacity (16) exhausted; refusing an untracked fallback");
    EXPECT_EQ(cache.size(), 16u);
    // Known identities are still served.
    EXPECT_TRUE(cache.with_entry(scene.device(), scene.queue(), handles[3], use_nothing).ok());
}

TEST_P(SkyPassGpuTest, TableUploadChecksComeBeforeAnyTexture) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    const auto before = foundation::memory::ResourceRegistry::global().get_metrics();

    auto empty = upload_lut(d, q, "terrain.voduza.transmittance", 0, 32, 32, {}, WGPUTextureDimension_2D,
                            WGPUTextureViewDimension_2D);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "VODUZA terrain.voduza.transmittance LUT has an empty axis");
    auto huge = upload_lut(d, q, "t", 1u << 21, 1u << 20, 1u << 20, {}, WGPUTextureDimension_3D,
                           WGPUTextureViewDimension_3D);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(), "VODUZA t LUT byte size overflow");
    const std::vector<std::uint16_t> five(5, 0x3C00);
    auto longer = upload_lut(d, q, "t", 1, 1, 1, five, WGPUTextureDimension_2D, WGPUTextureViewDimension_2D);
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error().message(), "VODUZA t LUT payload has 10 bytes, expected 8");

    struct Broken {
        std::function<void(render::atmosphere::AtmosphereLuts&)> change;
        const char* message;
    };
    const Broken cases[] = {
        {[](auto& l) { l.storage_format = "rgba32float"; }, "VODUZA runtime requires rgba16float LUTs, got rgba32float"},
        {[](auto& l) { l.scattering_semantics = "single"; },
         "VODUZA runtime requires accumulated single+higher-order scattering, got single"},
        {[](auto& l) { l.config.lut_dimensions.transmittance_mu = 3; },
         "VODUZA transmittance LUT dimensions [2, 2, 1] do not match metadata [3, 2, 1]"},
        {[](auto& l) { l.config.lut_dimensions.scattering_nu = 3; },
         "VODUZA accumulated_scattering LUT dimensions [2, 2, 4] do not match metadata [2, 2, 6]"},
        {[](auto& l) { l.config.lut_dimensions.aerial_height = 4; },
         "VODUZA aerial LUT dimensions [2, 2, 2] do not match metadata [2, 2, 4]"},
        {[](auto& l) { l.config.lut_dimensions.scattering_height = 1u << 16; l.config.lut_dimensions.scattering_nu = 1u << 16; },
         "VODUZA scattering depth overflow"},
    };
    for (const Broken& c : cases) {
        render::atmosphere::AtmosphereLuts luts = render::atmosphere::testing::tiny_luts();
        c.change(luts);
        auto uploaded = AtmosphereGpuLuts::upload_set(d, q, luts, luts.digest);
        ASSERT_FALSE(uploaded.ok()) << c.message;
        EXPECT_EQ(uploaded.error().message(), c.message);
    }
    const auto after = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.texture_count, before.texture_count);
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);

    const std::vector<std::uint16_t> four(4, 0x3C00);
    auto one = upload_lut(d, q, "one texel", 1, 1, 1, four, WGPUTextureDimension_3D, WGPUTextureViewDimension_3D);
    ASSERT_TRUE(one.ok()) << one.error().message();
    EXPECT_EQ(one->texture->size(), (gpu::Extent3D{1, 1, 1}));
    EXPECT_EQ(one->texture->format(), WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(one->texture->dimension(), WGPUTextureDimension_3D);
}

QV_LIGHTING_TEST_ON_BACKENDS(SkyPassGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
