// The terrain's environment lighting: the neutral objects bound without an
// environment, a Radiance file written by the test loaded once per
// distinct path (its irradiance is the file's constant radiance), failures
// reported once per attempt, and the release when the path goes; the
// update that names an unreadable file is refused by the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "support/gpu_fixture.hpp"
#include "support/temp_dir.hpp"
#include "viewer/terrain/gpu/terrain_ibl.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

// A flat Radiance file of width x height pixels, every one `mantissa` x
// 2^(exponent - 136) in each channel; `cut` bytes fewer than that.
void write_hdr(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint8_t mantissa,
               std::uint8_t exponent, std::size_t cut = 0) {
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                        std::to_string(width) + "\n";
    for (std::uint32_t i = 0; i < width * height; ++i)
        bytes += std::string{static_cast<char>(mantissa), static_cast<char>(mantissa), static_cast<char>(mantissa),
                             static_cast<char>(exponent)};
    bytes.resize(bytes.size() - cut);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SameHdrPath, ComparesComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"dir/env.hdr", "dir/env.hdr", true},   {"dir//env.hdr", "dir/env.hdr", true},
        {"dir/./env.hdr", "dir/env.hdr", true}, {"dir/env.hdr/", "dir/env.hdr", true},
        {"./dir/env.hdr", "dir/env.hdr", false}, {"/dir/env.hdr", "dir/env.hdr", false},
        {"//dir/env.hdr", "/dir/env.hdr", true}, {"dir/../env.hdr", "env.hdr", false},
        {"dir/env.hdr", "dir/Env.hdr", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_hdr_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

class TerrainIblTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(dir_.ok());
        env_ = dir_.file("env.hdr");
        write_hdr(env_, 8, 4, 128, 128);  // 0.5 everywhere
    }
    // Runs ensure and returns what it printed (standard output, then error).
    std::pair<std::string, std::string> ensure(const std::optional<std::string>& path) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto done = ibl_.ensure(device(), queue(), path);
        std::pair<std::string, std::string> out{::testing::internal::GetCapturedStdout(),
                                                ::testing::internal::GetCapturedStderr()};
        EXPECT_TRUE(done) << done.error().display();
        return out;
    }

    qv::testing::TempDir dir_{"terrain-ibl"};
    std::string env_;
    TerrainIbl ibl_;
};

TEST_P(TerrainIblTest, WithoutAnEnvironmentTheNeutralObjectsAreBound) {
    EXPECT_FALSE(ibl_.specular_view());
    ensure(std::nullopt);
    ASSERT_TRUE(ibl_.fallback_cube() && ibl_.fallback_brdf() && ibl_.sampler());
    const gpu::TextureSpec& cube = ibl_.fallback_cube()->spec();
    EXPECT_EQ(cube.label, "terrain_viewer_pbr.ibl_fallback_cube");
    EXPECT_EQ(cube.size, (gpu::Extent3D{1, 1, 6}));
    EXPECT_EQ(cube.format, WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(cube.usage, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    const gpu::TextureSpec& brdf = ibl_.fallback_brdf()->spec();
    EXPECT_EQ(brdf.label, "terrain_viewer_pbr.ibl_fallback_brdf");
    EXPECT_EQ(brdf.size, (gpu::Extent3D{1, 1, 1}));
    EXPECT_EQ(brdf.format, WGPUTextureFormat_RGBA16Float);
    EXPECT_FALSE(ibl_.environment_present());
    EXPECT_EQ(ibl_.specular_mip_count(), 1u);
    EXPECT_TRUE(ibl_.specular_view() && ibl_.irradiance_view() && ibl_.brdf_view());
    EXPECT_EQ(ibl_.specular_view(), ibl_.irradiance_view());  // both the fallback cube
}

TEST_P(TerrainIblTest, AnEnvironmentLoadsOncePerDistinctPathAndGoesWithIt) {
    auto [out, err] = ensure(env_);
    EXPECT_EQ(out, "[terrain_pbr] Loaded HDRI '" + env_ + "'\n") << err;
    ASSERT_TRUE(ibl_.environment_present());
    EXPECT_EQ(ibl_.specular_mip_count(), 5u);
    ASSERT_TRUE(ibl_.renderer());
    EXPECT_EQ(ibl_.renderer()->base_resolution(), 128u);
    EXPECT_FALSE(ibl_.renderer()->cache_config());
    // The irradiance of a constant environment (kept divided by pi) is the
    // radiance itself: 0.5 in every channel. The precompute is the IBL
    // library's, whose kernels are proven on Vulkan only: on the GL back-end
    // its cube maps stay black.
    if (GetParam() == gpu::Backend::Vulkan) {
        const gpu::resources::TrackedTexture* irradiance = ibl_.renderer()->irradiance_map();
        ASSERT_TRUE(irradiance);
        const auto sizes = ibl_.renderer()->map_sizes();
        auto texels = render::ibl::IBLRenderer::download_cubemap(device(), queue(), *irradiance, sizes.irradiance_size, 1);
        ASSERT_TRUE(texels) << texels.error().display();
        const auto* halves = reinterpret_cast<const std::uint16_t*>(texels->data());
        for (std::size_t i = 0; i < texels->size() / 8; i += 97)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(foundation::util::half_to_float(halves[i * 4 + c]), 0.5f, 0.005f) << i;
    }

    // The same file named with a doubled separator or an inner "." is not
    // loaded again.
    const std::string folder = dir_.path().string();
    for (const std::string& same : {folder + "//env.hdr", folder + "/./env.hdr", env_}) {
        auto [again, again_err] = ensure(same);
        EXPECT_EQ(again, "") << same;
        EXPECT_EQ(again_err, "") << same;
    }
    // Removing the path releases the environment; the neutral objects stay.
    ensure(std::nullopt);
    EXPECT_FALSE(ibl_.renderer());
    EXPECT_FALSE(ibl_.loaded_path());
    EXPECT_FALSE(ibl_.environment_present());
    EXPECT_EQ(ibl_.specular_mip_count(), 1u);
    EXPECT_TRUE(ibl_.fallback_cube() && ibl_.specular_view());
}

TEST_P(TerrainIblTest, AFailedLoadIsReportedOncePerAttempt) {
    struct Case {
        std::string path;
        std::string reason;  // the start of the reported failure
    };
    const std::string truncated = dir_.file("truncated.hdr");
    write_hdr(truncated, 8, 4, 128, 128, 40);
    const Case cases[] = {
        {dir_.file("missing.hdr"), "Failed to open HDR file: "},
        {truncated, "failed to load HDR '" + truncated + "': "},
    };
    for (const Case& c : cases) {
        const std::string line = "[terrain_pbr] Failed to load HDRI '" + c.path + "': " + c.reason;
        auto [out, err] = ensure(c.path);
        EXPECT_EQ(count(err, line), 1u) << err;
        EXPECT_FALSE(ibl_.environment_present());
        // The next frames keep the fallbacks without reading the file again.
        EXPECT_EQ(ensure(c.path).second, "");
        // An update naming the path again: one more attempt.
        ibl_.retry_failed_load();
        EXPECT_EQ(count(ensure(c.path).second, line), 1u);
    }
    // A loaded environment replaced by a failing path goes.
    ensure(env_);
    ASSERT_TRUE(ibl_.environment_present());
    ensure(cases[0].path);
    EXPECT_FALSE(ibl_.renderer());
    EXPECT_EQ(ibl_.specular_mip_count(), 1u);
}

QV_GPU_TEST_ON_BACKENDS(TerrainIblTest);

using testing::Rgba;
using testing::TerrainSceneTest;
using TerrainHdrUpdateTest = TerrainSceneTest;

// The PBR shader's filmic curve, gamma and haze at a fragment `distance`
// from the eye over a terrain whose longer side is `span`.
std::array<double, 3> finish(std::array<double, 3> lit, double distance, double span) {
    const double f = std::pow(std::clamp(1.0 - std::exp(-distance * 0.045 / std::max(span, 1.0)), 0.0, 1.0), 1.35);
    const std::array<double, 3> near{0.55, 0.62, 0.72}, far{0.64, 0.70, 0.79};
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i) {
        const double x = lit[i];
        const double a = std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
        const double haze = near[i] + (far[i] - near[i]) * f;
        c[i] = std::pow(a, 1.0 / 2.2);
        c[i] += (haze - c[i]) * std::clamp(0.055 * f, 0.0, 0.08);
    }
    return c;
}

// A texture's RGBA half-float texels sampled with linear filtering and
// clamped edges at (u, v), as the shader's sampler reads them.
std::array<double, 2> sample_rg(const std::vector<std::uint8_t>& texels, std::uint32_t w, std::uint32_t h, double u,
                                double v) {
    const auto* halves = reinterpret_cast<const std::uint16_t*>(texels.data());
    const auto at = [&](long x, long y, int c) {
        x = std::clamp(x, 0l, static_cast<long>(w) - 1);
        y = std::clamp(y, 0l, static_cast<long>(h) - 1);
        return static_cast<double>(foundation::util::half_to_float(halves[(static_cast<std::size_t>(y) * w + x) * 4 + c]));
    };
    const double x = u * w - 0.5, y = v * h - 0.5;
    const long x0 = static_cast<long>(std::floor(x)), y0 = static_cast<long>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    std::array<double, 2> out{};
    for (int c = 0; c < 2; ++c)
        out[c] = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                 (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
    return out;
}

// One test for the update and the picture, since each loaded environment
// costs seconds of precomputation on a software device: an update naming an
// unreadable file is refused and changes nothing, a readable one is loaded
// by the next PBR frame, once.
TEST_P(TerrainHdrUpdateTest, AnUnreadableFileIsRefusedAndAConstantEnvironmentLightsTheFlatTerrain) {
    // Flat ground (lowest palette colour, roughness 0.8, normal up) lit by
    // ambient light alone (no sun), seen from above at an angle: the
    // hemisphere term without an environment, the environment term with
    // one whose irradiance and prefiltered radiance are its constant 0.5.
    qv::testing::TempDir dir("terrain-hdr-picture");
    ASSERT_TRUE(dir.ok());
    const std::string env = dir.file("env.hdr");
    write_hdr(env, 8, 4, 128, 128);
    const std::string missing = dir.file("missing.hdr");
    const std::string truncated = dir.file("truncated.hdr");
    write_hdr(truncated, 8, 4, 128, 128, 40);
    load("flat32");
    TerrainValues& t = *scene_->terrain_values();
    t.sun_intensity = 0.0f;
    t.ambient = 1.0f;
    const foundation::math::DVec3 centre{t.origin[0] + 0.5 * t.span[0], 0.0, t.origin[1] + 0.5 * t.span[1]};
    const camera::FrameCamera camera = camera_above(centre, 30.0, 20.0);
    const auto at = project(camera, 32, 32, centre);
    const double distance = std::sqrt(30.0 * 30.0 + 20.0 * 20.0);
    const double n_v = 30.0 / distance;
    const double span = std::max(t.span[0], t.span[1]);
    const std::array<double, 3> albedo{0.16, 0.42, 0.14};

    commands::cmd::SetTerrainPbr pbr;
    pbr.enabled = true;
    pbr.shadow_technique = "none";
    ASSERT_TRUE(scene_->set_terrain_pbr(pbr));
    const Rgba hemisphere = pixel(snapshot(32, 32, camera, "flat_hemisphere"), 32, at);
    EXPECT_FALSE(scene_->terrain_ibl().environment_present());  // ibl_params.x 0
    const std::array<double, 3> sky{0.36, 0.55, 0.88};
    std::array<double, 3> lit{};
    for (int i = 0; i < 3; ++i) lit[i] = sky[i] * albedo[i] * 0.75;
    auto want = finish(lit, distance, span);
    expect_near(hemisphere, {static_cast<int>(std::lround(want[0] * 255)), static_cast<int>(std::lround(want[1] * 255)),
                             static_cast<int>(std::lround(want[2] * 255)), 255},
                3);

    // Unreadable files are refused by the update itself.
    pbr.hdr_path = missing;
    auto refused = scene_->set_terrain_pbr(pbr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display().rfind("Failed to load HDRI '" + missing + "': Failed to open HDR file: ", 0),
              0u)
        << refused.error().display();
    EXPECT_FALSE(scene_->pbr_config().hdr_path);  // unchanged
    pbr.hdr_path = truncated;
    refused = scene_->set_terrain_pbr(pbr);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("failed to load HDR '" + truncated + "': "), std::string::npos);
    EXPECT_FALSE(scene_->pbr_config().hdr_path);

    pbr.hdr_path = env;
    ASSERT_TRUE(scene_->set_terrain_pbr(pbr));
    // The precomputation waits for the next PBR frame, which loads it once.
    EXPECT_FALSE(scene_->terrain_ibl().renderer());
    ::testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> environment_picture = snapshot(32, 32, camera, "flat_environment");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "[terrain_pbr] Loaded HDRI '" + env + "'"), 1u) << out;
    const TerrainIbl& ibl = scene_->terrain_ibl();
    ASSERT_TRUE(ibl.environment_present());  // ibl_params.x 1

    if (GetParam() != gpu::Backend::Vulkan) return;  // the IBL precompute's maps are black on GL
    const Rgba lit_by_environment = pixel(environment_picture, 32, at);
    const gpu::resources::TrackedTexture* brdf = ibl.renderer()->brdf_lut();
    ASSERT_TRUE(brdf);
    auto table = render::ibl::IBLRenderer::download_2d(device(), queue(), *brdf, brdf->size().width, brdf->size().height);
    ASSERT_TRUE(table) << table.error().display();
    const double r = 0.8, f0 = 0.04;
    const auto ab = sample_rg(*table, brdf->size().width, brdf->size().height, n_v, r);
    const double fresnel = f0 + (std::max(1.0 - r, f0) - f0) * std::pow(1.0 - n_v, 5.0);
    const double radiance = 0.5;
    for (int i = 0; i < 3; ++i)
        lit[i] = (1.0 - fresnel) * albedo[i] * radiance + radiance * (fresnel * ab[0] + ab[1]);
    want = finish(lit, distance, span);
    expect_near(lit_by_environment,
                {static_cast<int>(std::lround(want[0] * 255)), static_cast<int>(std::lround(want[1] * 255)),
                 static_cast<int>(std::lround(want[2] * 255)), 255},
                3);
}

QV_GPU_TEST_ON_BACKENDS(TerrainHdrUpdateTest);

}  // namespace
}  // namespace qv::viewer::terrain
