// Lookups of the stored half tables: a table whose channels count their
// own texel indices shows which texels a ray state reads and how they are
// weighted, and a small bake shows that the lookup of a texel's own ray
// state returns what the bake stored there.
#include "render/atmosphere/table_lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "render/atmosphere/bake.hpp"
#include "render/atmosphere/half.hpp"
#include "render/atmosphere/scattering_table.hpp"

namespace qv::render::atmosphere {
namespace {

constexpr float kHeight = 100000.0f;

// Scattering axes of 3 (mu_view), 3 (mu_sun), 3 (height) and 4 (nu) samples.
LutDimensions index_dimensions() { return {5, 3, 3, 3, 3, 4, 2, 2, 2}; }

// Red = mu_view index + 3 x mu_sun index, green = nu index, blue = height
// index: every channel is linear in the indices, so an interpolated read
// returns the continuous indices themselves.
LutData index_scattering_table(const LutDimensions& d) {
    std::vector<std::uint16_t> halves;
    for (std::uint32_t h = 0; h < d.scattering_height; ++h)
        for (std::uint32_t n = 0; n < d.scattering_nu; ++n)
            for (std::uint32_t s = 0; s < d.scattering_mu_sun; ++s)
                for (std::uint32_t v = 0; v < d.scattering_mu_view; ++v)
                    halves.insert(halves.end(), {f32_to_half(static_cast<float>(v + 3 * s)), f32_to_half(static_cast<float>(n)),
                                                 f32_to_half(static_cast<float>(h)), f32_to_half(1.0f)});
    return LutData::create(d.scattering_mu_view, d.scattering_mu_sun, d.scattering_height * d.scattering_nu,
                           std::move(halves))
        .value();
}

// Red = mu index, green = height index.
LutData index_transmittance_table(const LutDimensions& d) {
    std::vector<std::uint16_t> halves;
    for (std::uint32_t h = 0; h < d.transmittance_height; ++h)
        for (std::uint32_t m = 0; m < d.transmittance_mu; ++m)
            halves.insert(halves.end(), {f32_to_half(static_cast<float>(m)), f32_to_half(static_cast<float>(h)),
                                         f32_to_half(0.0f), f32_to_half(1.0f)});
    return LutData::create(d.transmittance_mu, d.transmittance_height, 1, std::move(halves)).value();
}

TEST(TableLookup, ScatteringReadsTheBakedAxesAndKeepsNuInsideItsHeight) {
    const LutDimensions d = index_dimensions();
    const LutData table = index_scattering_table(d);
    struct Case {
        float altitude, mu_sun, mu_view, nu;
        float view_index, sun_index, nu_index, height_index;
    };
    const Case cases[] = {
        // Grid points and halfway points: mu 0 is the middle sample of
        // three, mu +-0.25 (0.5 from the centre after the root) lies halfway to an end,
        // nu -1 and 1 are the ends of the nu axis.
        {0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 2.0f, 3.0f, 0.0f},
        {kHeight, -1.0f, 1.0f, 1.0f, 2.0f, 0.0f, 3.0f, 2.0f},
        {kHeight / 4.0f, 0.25f, -0.25f, -1.0f, 0.5f, 1.5f, 0.0f, 1.0f},
        // Between samples: sqrt(h/H) = 0.7 gives 1.4 of 2; nu 0.5 gives
        // (1 - sqrt 0.25) x 3 = 1.5; mu 0.09 gives (0.3 + 1) / 2 x 2 = 1.3
        // and mu -0.09 gives 0.7.
        {0.49f * kHeight, 0.09f, -0.09f, 0.5f, 0.7f, 1.3f, 1.5f, 1.4f},
        // Nu at the top of height 0's block does not reach height 1's nu 0.
        {0.0f, 0.0f, 0.0f, 0.999f, 1.0f, 1.0f, 3.0f * (1.0f - std::sqrt(0.0005f)), 0.0f},
        // Out-of-range inputs hold to the table's ends.
        {2.0f * kHeight, 3.0f, -3.0f, -4.0f, 0.0f, 2.0f, 0.0f, 2.0f},
        {-50.0f, 0.0f, 0.0f, 4.0f, 1.0f, 1.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Rgb rgb = sample_scattering_rgb(table, d, kHeight, c.altitude, c.mu_sun, c.mu_view, c.nu);
        const std::string where = "altitude " + std::to_string(c.altitude) + " mu_sun " + std::to_string(c.mu_sun) +
                                  " mu_view " + std::to_string(c.mu_view) + " nu " + std::to_string(c.nu);
        EXPECT_NEAR(rgb[0], c.view_index + 3.0f * c.sun_index, 1e-4f) << where;
        EXPECT_NEAR(rgb[1], c.nu_index, 1e-4f) << where;
        EXPECT_NEAR(rgb[2], c.height_index, 1e-4f) << where;
    }
}

TEST(TableLookup, TransmittanceIsLinearInMuAndAltitude) {
    const LutDimensions d = index_dimensions();
    const LutData table = index_transmittance_table(d);
    struct Case {
        float altitude, mu, mu_index, height_index;
    };
    const Case cases[] = {{0.0f, -1.0f, 0.0f, 0.0f},          {kHeight, 1.0f, 4.0f, 2.0f},
                          {kHeight / 4.0f, 0.0f, 2.0f, 0.5f}, {0.6f * kHeight, 0.3f, 2.6f, 1.2f},
                          {-10.0f, 2.0f, 4.0f, 0.0f},         {3.0f * kHeight, -2.0f, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        const Rgb rgb = sample_transmittance_rgb(table, d, kHeight, c.altitude, c.mu);
        EXPECT_NEAR(rgb[0], c.mu_index, 1e-4f) << c.altitude << " " << c.mu;
        EXPECT_NEAR(rgb[1], c.height_index, 1e-4f) << c.altitude << " " << c.mu;
    }
}

TEST(TableLookup, TablesOfAnotherShapeGiveZeros) {
    const LutDimensions d = index_dimensions();
    LutDimensions other = d;
    other.scattering_nu = 2;
    other.transmittance_mu = 4;
    EXPECT_EQ(sample_scattering_rgb(index_scattering_table(d), other, kHeight, 0.0f, 0.5f, 0.5f, 0.5f), (Rgb{}));
    EXPECT_EQ(sample_transmittance_rgb(index_transmittance_table(d), other, kHeight, 0.0f, 0.5f), (Rgb{}));
}

// The ray state the bake gives texel (v, s, n, h): the inverses of the
// table coordinates.
struct BakedRay {
    float altitude, mu_view, mu_sun, nu;
};
BakedRay baked_ray(const LutDimensions& d, float height, std::uint32_t v, std::uint32_t s, std::uint32_t n,
                   std::uint32_t h) {
    auto cosine = [](std::uint32_t k, std::uint32_t samples) {
        const float a = static_cast<float>(k) / static_cast<float>(samples - 1) * 2.0f - 1.0f;
        return a * a * (a < 0.0f ? -1.0f : 1.0f);
    };
    const float hu = static_cast<float>(h) / static_cast<float>(d.scattering_height - 1);
    const float rest = 1.0f - static_cast<float>(n) / static_cast<float>(d.scattering_nu - 1);
    return {hu * hu * height, cosine(v, d.scattering_mu_view), cosine(s, d.scattering_mu_sun), 1.0f - 2.0f * rest * rest};
}

TEST(TableLookup, ATexelsOwnRayStateReadsWhatTheBakeStoredThere) {
    AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 2);
    config.lut_dimensions = {8, 4, 5, 5, 4, 4, 4, 4, 4};
    auto baked = bake_atmosphere_luts(config, {2});
    ASSERT_TRUE(baked.ok()) << baked.error().message();
    const LutDimensions& d = baked->dimensions;
    const float height = config.atmosphere_height();
    const std::vector<float> stored = baked->single_scattering.rgba_f32();
    std::size_t checked = 0;
    for (std::uint32_t h = 0; h < d.scattering_height; ++h)
        for (std::uint32_t n = 0; n < d.scattering_nu; ++n)
            for (std::uint32_t s = 0; s < d.scattering_mu_sun; ++s)
                for (std::uint32_t v = 0; v < d.scattering_mu_view; ++v) {
                    const BakedRay ray = baked_ray(d, height, v, s, n, h);
                    const Rgb rgb = sample_scattering_rgb(baked->single_scattering, d, height, ray.altitude,
                                                          ray.mu_sun, ray.mu_view, ray.nu);
                    const std::size_t texel = v + d.scattering_mu_view * (s + d.scattering_mu_sun * (n + d.scattering_nu * h));
                    for (std::size_t ch = 0; ch < 3; ++ch) {
                        const float expected = stored[texel * 4 + ch];
                        ASSERT_NEAR(rgb[ch], expected, 1e-5f + 1e-4f * expected)
                            << "texel " << v << "," << s << "," << n << "," << h << " channel " << ch;
                    }
                    ++checked;
                }
    EXPECT_EQ(checked, 400u);
    // The transmittance table along its own rows: straight up from the
    // ground it is the stored texel of (mu 1, height 0).
    const std::vector<float> transmittance = baked->transmittance.rgba_f32();
    const Rgb up = sample_transmittance_rgb(baked->transmittance, d, height, 0.0f, 1.0f);
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(up[ch], transmittance[(d.transmittance_mu - 1) * 4 + ch]);
    EXPECT_GT(up[2], 0.5f);
    EXPECT_LT(up[2], up[0]);  // blue is scattered out more than red
}

}  // namespace
}  // namespace qv::render::atmosphere
