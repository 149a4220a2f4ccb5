// The sky pass and the VODUZA tables on a real device: when nothing is
// drawn, the Hosek-Wilkie sky against the published formula, the table
// uploads with their refusals, and the table cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "atmosphere/support.hpp"
#include "gpu/texture_readback.hpp"
#include "memory/registry.hpp"
#include "support/log_capture.hpp"
#include "terrain_renderer/atmosphere_luts.hpp"
#include "terrain_renderer/lighting_scene.hpp"
#include "terrain_renderer/sky_pass.hpp"
#include "terrain_sky/hosek_sky.hpp"
#include "util/half_float.hpp"

namespace qv::terrain_renderer {
namespace {

using testing::submit_encoder;

class SkyPassGpuTest : public testing::TerrainLightingTest {};

// A right-handed look-at from the origin along `forward` with +Z up.
camera::Mat4 look_along(const std::array<float, 3>& forward) {
    const float len = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    const std::array<float, 3> f{forward[0] / len, forward[1] / len, forward[2] / len};
    std::array<float, 3> side{f[1], -f[0], 0.0f};  // f x (0, 0, 1)
    const float side_len = std::sqrt(side[0] * side[0] + side[1] * side[1]);
    side = {side[0] / side_len, side[1] / side_len, 0.0f};
    const std::array<float, 3> up{side[1] * f[2] - side[2] * f[1], side[2] * f[0] - side[0] * f[2],
                                  side[0] * f[1] - side[1] * f[0]};
    camera::Mat4 view = camera::Mat4::identity();
    for (int c = 0; c < 3; ++c) {
        view.at(0, c) = side[c];
        view.at(1, c) = up[c];
        view.at(2, c) = -f[c];
    }
    return view;
}

camera::Mat4 perspective() {
    camera::Mat4 proj;
    proj.at(0, 0) = 1.0f;
    proj.at(1, 1) = 1.0f;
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
        out.push_back(util::half_to_float(half));
    }
    return out;
}

// The published per-channel formula, with the sky kernel's scale of 0.01.
float hosek_reference(const terrain_sky::HosekSkyState& s, std::size_t ch, float cos_theta, float gamma) {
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
    terrain_params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = false;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "no sky");
    const auto before = memory::ResourceRegistry::global().get_metrics();
    auto none = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, 8, 8);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    decoded.sky.enabled = true;
    for (auto [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}}) {
        auto empty = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, w, h);
        ASSERT_TRUE(empty.ok());
        EXPECT_FALSE(empty->has_value());
    }
    const auto after = memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.buffer_count, before.buffer_count);
    EXPECT_EQ(after.texture_count, before.texture_count);
}

TEST_P(SkyPassGpuTest, HosekWilkieSkyMatchesThePublishedFormula) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain_params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain_params::SkyModelNative::HosekWilkie;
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

    const terrain_sky::HosekSkyState state = terrain_sky::hosek_rgb_sky(3.0f, 0.2f, std::asin(0.6f));
    const float cos_theta = forward[2];
    const float gamma = std::acos(forward[1] * -0.8f + forward[2] * 0.6f);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const float expected = hosek_reference(state, ch, cos_theta, gamma) * 2.0f;
        EXPECT_NEAR(pixel[ch], expected, 0.01f * expected + 1e-4f) << "channel " << ch;
    }
}

TEST_P(SkyPassGpuTest, AnalyticModelsFillTheOutput) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain_params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.light.direction = {0.5f, 0.5f, 0.7071f};
    for (auto model : {terrain_params::SkyModelNative::Preetham, terrain_params::SkyModelNative::Approximate}) {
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

TEST_P(SkyPassGpuTest, VoduzaNeedsAHandleAndUploadsItsTablesOnce) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    VoduzaLutCache cache;
    terrain_params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.model = terrain_params::SkyModelNative::Voduza;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "voduza sky");
    auto refused = render_sky_texture(scene, cache, encoder, decoded, look_along({0, 1, 0}), perspective(), {0, 0, 0}, 4, 4);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "VODUZA TerrainRenderer has no typed LUT handle; refusing to render with an implicit or legacy atmosphere");
    EXPECT_EQ(cache.size(), 0u);

    auto handle = atmosphere::AtmosphereLutHandle::from_luts(atmosphere::testing::tiny_luts());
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
    std::vector<atmosphere::AtmosphereLutHandle> handles;
    for (std::uint16_t i = 0; i < 17; ++i) {
        atmosphere::AtmosphereLuts luts = atmosphere::testing::tiny_luts();
        luts.accumulated_scattering = atmosphere::testing::filled_lut(2, 2, 4, static_cast<std::uint16_t>(0x3800 + i), 0x3800);
        auto handle = atmosphere::AtmosphereLutHandle::from_luts(std::move(luts).seal());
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
    const auto before = memory::ResourceRegistry::global().get_metrics();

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
        std::function<void(atmosphere::AtmosphereLuts&)> change;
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
        atmosphere::AtmosphereLuts luts = atmosphere::testing::tiny_luts();
        c.change(luts);
        auto uploaded = AtmosphereGpuLuts::upload_set(d, q, luts, luts.digest);
        ASSERT_FALSE(uploaded.ok()) << c.message;
        EXPECT_EQ(uploaded.error().message(), c.message);
    }
    const auto after = memory::ResourceRegistry::global().get_metrics();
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
}  // namespace qv::terrain_renderer
