// The precompute on lavapipe at the Low tier: what the maps hold for known
// environments, the sizes the setters give, and the checks of the inputs.
#include "render/ibl/renderer.hpp"

#include <algorithm>

#include "support.hpp"

namespace qv::render::ibl::testing {
namespace {

class RendererTest : public IblGpuTest {
protected:
    IBLRenderer make(IBLQuality quality = IBLQuality::Low) {
        auto r = IBLRenderer::create(device(), quality);
        EXPECT_TRUE(r.ok()) << r.error().display();
        return std::move(*r);
    }
    std::vector<std::uint8_t> cube(const gpu::resources::TrackedTexture& texture, std::uint32_t size,
                                   std::uint32_t levels) {
        auto bytes = IBLRenderer::download_cubemap(device(), queue(), texture, size, levels);
        EXPECT_TRUE(bytes.ok()) << bytes.error().full_text();
        return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
    }
};

struct ConstantCase {
    const char* name;
    float value;
    float alpha;
    float expected_map;  // irradiance and specular clamp to [0, 1]
};
void PrintTo(const ConstantCase& c, std::ostream* out) { *out << c.name; }

class ConstantEnvironmentTest : public RendererTest, public ::testing::WithParamInterface<ConstantCase> {};

TEST_P(ConstantEnvironmentTest, MapsOfAConstantEnvironment) {
    const ConstantCase c = GetParam();
    IBLRenderer r = make();
    const std::vector<float> pixel = {c.value, c.value, c.value, c.alpha};
    ASSERT_TRUE(r.load_environment_map(device(), queue(), pixel, 1, 1).ok());
    auto built = r.initialize(device(), queue());
    ASSERT_TRUE(built.ok()) << built.error().full_text();
    EXPECT_TRUE(r.is_initialized());
    EXPECT_TRUE(r.pbr_bind_group());

    // The environment cube keeps HDR values and the source alpha.
    const auto environment = cube(*r.environment_cubemap(), 128, 1);
    for (int ch = 0; ch < 3; ++ch) {
        const auto v = channel(environment, ch);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [&](float x) { return x == c.value; })) << "channel " << ch;
    }
    const auto alpha = channel(environment, 3);
    EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [&](float x) { return x == c.alpha; }));

    const auto irradiance = cube(*r.irradiance_map(), 64, 1);
    ASSERT_EQ(irradiance.size(), 64u * 64 * 6 * 8);
    for (int ch = 0; ch < 4; ++ch) {
        const float want = ch == 3 ? 1.0f : c.expected_map;
        const auto v = channel(irradiance, ch);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [&](float x) { return x == want; })) << "channel " << ch;
    }
    // Every level of every roughness: the mean of equal samples, up to the
    // rounding of one division and of the half-float store.
    const auto specular = cube(*r.specular_map(), 128, 5);
    ASSERT_EQ(specular.size(), cubemap_data_len(128, 5, 8));
    for (int ch = 0; ch < 3; ++ch) {
        const auto v = channel(specular, ch);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_NEAR(*lo, c.expected_map, 1e-3f);
        EXPECT_NEAR(*hi, c.expected_map, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ConstantEnvironmentTest,
                         ::testing::Values(ConstantCase{"unit", 1.0f, 1.0f, 1.0f},
                                           ConstantCase{"above_one_with_alpha", 2.0f, 0.5f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, TheBrdfTableStaysWithinTheUnitRangeAndFadesWithRoughness) {
    IBLRenderer r = make();
    r.set_brdf_size(32);
    ASSERT_TRUE(r.generate_brdf_lut(device(), queue()).ok());
    auto lut = IBLRenderer::download_2d(device(), queue(), *r.brdf_lut(), 32, 32);
    ASSERT_TRUE(lut.ok()) << lut.error().full_text();
    const auto scale = channel(*lut, 0);
    const auto bias = channel(*lut, 1);
    for (std::size_t i = 0; i < scale.size(); ++i) {
        ASSERT_TRUE(scale[i] >= 0.0f && scale[i] <= 1.0f) << "texel " << i;
        ASSERT_TRUE(bias[i] >= 0.0f && bias[i] <= 1.0f) << "texel " << i;
    }
    // Smooth surfaces seen head-on reflect F0 almost unchanged; rough
    // grazing ones much less.
    EXPECT_GT(scale[0 * 32 + 31], 0.9f);
    EXPECT_LT(scale[31 * 32 + 0], scale[0 * 32 + 31]);
}

// The BRDF and specular kernels integrate several neighbouring texels of a
// row per invocation: rows of a length that is not a multiple of that are
// still written to their last texel.
TEST_F(RendererTest, RowsOfAnyLengthAreWrittenToTheirLastTexel) {
    IBLRenderer r = make();
    constexpr std::uint32_t kEdge = 18;
    r.set_brdf_size(kEdge);
    ASSERT_TRUE(r.generate_brdf_lut(device(), queue()).ok());
    auto lut = IBLRenderer::download_2d(device(), queue(), *r.brdf_lut(), kEdge, kEdge);
    ASSERT_TRUE(lut.ok()) << lut.error().full_text();
    const auto scale = channel(*lut, 0);
    const auto bias = channel(*lut, 1);
    ASSERT_EQ(scale.size(), std::size_t{kEdge} * kEdge);
    for (std::size_t i = 0; i < scale.size(); ++i) EXPECT_GT(scale[i] + bias[i], 0.0f) << "texel " << i;

    // A constant environment prefilters to itself at every level (edges 18
    // and 9), so an unwritten texel would read 0.
    const std::vector<float> pixel = {0.5f, 0.5f, 0.5f, 1.0f};
    r.set_specular_size(kEdge);
    r.set_specular_mip_levels(2);
    ASSERT_TRUE(r.load_environment_map(device(), queue(), pixel, 1, 1).ok());
    ASSERT_TRUE(r.generate_specular_map(device(), queue()).ok());
    const auto specular = cube(*r.specular_map(), kEdge, 2);
    ASSERT_EQ(specular.size(), cubemap_data_len(kEdge, 2, 8));
    for (int ch = 0; ch < 3; ++ch) {
        const auto v = channel(specular, ch);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_NEAR(*lo, 0.5f, 1e-3f) << "channel " << ch;
        EXPECT_NEAR(*hi, 0.5f, 1e-3f) << "channel " << ch;
    }
}

TEST_F(RendererTest, EnvironmentInputChecks) {
    IBLRenderer r = make();
    const std::vector<float> ten(3 * 2 * 2 + 1, 0.5f);
    auto bad_length = r.load_environment_map(device(), queue(), ten, 2, 2);
    ASSERT_FALSE(bad_length.ok());
    EXPECT_EQ(bad_length.error().full_text(), "HDR data length 13 does not match width*height*{3|4}");
    auto zero_width = r.load_environment_map(device(), queue(), ten, 0, 2);
    ASSERT_FALSE(zero_width.ok());
    EXPECT_EQ(zero_width.error().full_text(), "HDR image dimensions must be positive");
    EXPECT_EQ(r.environment_cubemap(), nullptr);
    EXPECT_EQ(r.generate_irradiance_map(device(), queue()).error().full_text(), "Environment cube not available");
}

TEST_F(RendererTest, SettersShapeTheMaps) {
    IBLRenderer r = make();
    r.set_base_resolution(8);
    r.set_irradiance_size(8);
    r.set_brdf_size(8);
    r.set_specular_mip_levels(3);
    const std::vector<float> pixel = {0.25f, 0.5f, 0.75f};
    ASSERT_TRUE(r.load_environment_map(device(), queue(), pixel, 1, 1).ok());
    ASSERT_TRUE(r.generate_irradiance_map(device(), queue()).ok());
    ASSERT_TRUE(r.generate_specular_map(device(), queue()).ok());
    // The last level's block: edge 32, roughness 1, 1024 >> 2 samples.
    EXPECT_EQ(r.uniforms().env_size, 32u);
    EXPECT_EQ(r.uniforms().sample_count, 256u);
    EXPECT_EQ(r.uniforms().roughness, 1.0f);
    ASSERT_TRUE(r.generate_brdf_lut(device(), queue()).ok());

    EXPECT_EQ(r.environment_cubemap()->size().width, 16u);
    EXPECT_EQ(r.irradiance_map()->size().width, 32u);
    EXPECT_EQ(r.brdf_lut()->size().width, 16u);
    ASSERT_EQ(r.specular_map()->mip_level_count(), 3u);
    EXPECT_EQ(r.specular_map()->size().width, 128u);
    // Every texel of every level is written: a rounded-up dispatch leaves no
    // gaps, and stored texels carry alpha 1.
    const auto alpha = channel(cube(*r.specular_map(), 128, 3), 3);
    ASSERT_EQ(alpha.size(), (128u * 128 + 64 * 64 + 32 * 32) * 6);
    EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](float a) { return a == 1.0f; }));
}

TEST_F(RendererTest, InitializeWithoutAnEnvironmentLoadsTheBuiltInGradient) {
    IBLRenderer r = make();
    r.set_irradiance_size(32);
    r.set_brdf_size(16);
    r.set_specular_mip_levels(1);
    ASSERT_TRUE(r.create_pbr_bind_group(device()).ok());  // no maps yet: nothing to bind
    EXPECT_FALSE(r.pbr_bind_group());
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    ASSERT_NE(r.environment_equirect(), nullptr);
    EXPECT_EQ(r.environment_equirect()->size().width, 16u);
    EXPECT_EQ(r.environment_equirect()->size().height, 8u);
    const auto* first = r.environment_cubemap();
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    EXPECT_EQ(r.environment_cubemap(), first);
}

TEST_F(RendererTest, ANewEnvironmentKeepsTheBrdfTableUntilItsSizeChanges) {
    // The table does not depend on the environment: a second environment
    // re-makes the environment maps but keeps the table, texel for texel,
    // and leaves the uniform block as building it would. A new table size
    // builds a new table.
    IBLRenderer r = make();
    r.set_irradiance_size(32);
    r.set_brdf_size(16);
    r.set_specular_mip_levels(1);
    const std::vector<float> dark = {0.1f, 0.1f, 0.1f};
    const std::vector<float> bright = {2.0f, 1.0f, 0.5f};
    ASSERT_TRUE(r.load_environment_map(device(), queue(), dark, 1, 1).ok());
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    const WGPUTexture table = r.brdf_lut()->texture().get();
    const WGPUTexture irradiance = r.irradiance_map()->texture().get();
    auto before = IBLRenderer::download_2d(device(), queue(), *r.brdf_lut(), 16, 16);
    ASSERT_TRUE(before.ok()) << before.error().full_text();

    ASSERT_TRUE(r.load_environment_map(device(), queue(), bright, 1, 1).ok());
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    EXPECT_NE(r.irradiance_map()->texture().get(), irradiance);
    EXPECT_EQ(r.brdf_lut()->texture().get(), table);
    auto after = IBLRenderer::download_2d(device(), queue(), *r.brdf_lut(), 16, 16);
    ASSERT_TRUE(after.ok()) << after.error().full_text();
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(r.uniforms().brdf_size, 16u);
    EXPECT_EQ(r.uniforms().sample_count, 1024u);

    r.set_brdf_size(32);
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    EXPECT_EQ(r.brdf_lut()->size().width, 32u);
    EXPECT_EQ(r.uniforms().brdf_size, 32u);
}

TEST_F(RendererTest, ASecondRendererOnTheDeviceUploadsTheTableTheFirstIntegrated) {
    // The table depends on its size alone: each size is integrated once per
    // device, and a later renderer gets the same texels in a table of its
    // own without running the integration: its host texels are the very
    // bytes the device kept from the first. (Sizes no other test uses, so
    // this test's renderers are the device's first at them.)
    constexpr std::uint32_t kSize = 24;
    const auto ensure = [&](IBLRenderer& r) {
        const auto ensured = r.ensure_brdf_lut(device(), queue());
        EXPECT_TRUE(ensured.ok()) << ensured.error().full_text();
        return r.brdf_texels();
    };
    IBLRenderer first = make();
    first.set_brdf_size(kSize);
    const auto integrated_texels = ensure(first);
    ASSERT_NE(integrated_texels, nullptr);
    EXPECT_EQ(integrated_texels->size(), std::size_t{kSize} * kSize * 8);
    IBLRenderer second = make();
    second.set_brdf_size(kSize);
    EXPECT_EQ(ensure(second), integrated_texels);
    ASSERT_NE(second.brdf_lut(), nullptr);
    EXPECT_NE(second.brdf_lut()->texture().get(), first.brdf_lut()->texture().get());
    EXPECT_EQ(second.brdf_lut()->size().width, kSize);
    EXPECT_EQ(second.uniforms().brdf_size, kSize);
    EXPECT_EQ(second.uniforms().sample_count, 1024u);
    auto integrated = IBLRenderer::download_2d(device(), queue(), *first.brdf_lut(), kSize, kSize);
    auto uploaded = IBLRenderer::download_2d(device(), queue(), *second.brdf_lut(), kSize, kSize);
    ASSERT_TRUE(integrated.ok() && uploaded.ok());
    EXPECT_EQ(*uploaded, *integrated);

    EXPECT_EQ(*integrated, *integrated_texels);

    // Another size is integrated again.
    IBLRenderer other = make();
    other.set_brdf_size(kSize + 16);
    const auto other_texels = ensure(other);
    ASSERT_NE(other_texels, nullptr);
    EXPECT_NE(other_texels, integrated_texels);
    EXPECT_EQ(other_texels->size(), std::size_t{kSize + 16} * (kSize + 16) * 8);
    EXPECT_EQ(other.brdf_lut()->size().width, kSize + 16);
}

TEST_F(RendererTest, UploadsRefusePayloadsOfTheWrongLength) {
    EXPECT_EQ(cubemap_data_len(4, 3, 8), 1008u);
    std::vector<std::uint8_t> payload(1008, 0);
    auto cube_ok = IBLRenderer::upload_cubemap(device(), queue(), 4, 3, payload);
    ASSERT_TRUE(cube_ok.ok()) << cube_ok.error().full_text();
    EXPECT_EQ(cube_ok->texture.mip_level_count(), 3u);
    payload.pop_back();
    EXPECT_EQ(IBLRenderer::upload_cubemap(device(), queue(), 4, 3, payload).error().full_text(),
              "IBL cache cubemap payload size mismatch");
    std::vector<std::uint8_t> table(4 * 4 * 8 - 1, 0);
    EXPECT_EQ(IBLRenderer::upload_2d(device(), queue(), 4, 4, table).error().full_text(), "IBL cache BRDF payload size mismatch");
}

}  // namespace
}  // namespace qv::render::ibl::testing
