/*
 * Checks the physics behind the sky tables, from scattering coefficients through light paths and
 * table lookups to colours and a finished reference image. A path is handled in steps: find the
 * distance to the ground or the top of the atmosphere, sum the material along it, then turn the
 * sums into transmittance for 11 wavelengths. Scattered light is gathered along the same kind of
 * path, and spectra are finally converted to RGB. Directions appear as cosines measured from
 * straight up, so 1 is the zenith and -1 is straight down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/half.hpp"
#include "render/atmosphere/reference_sky.hpp"
#include "render/atmosphere/scattering_table.hpp"
#include "render/atmosphere/spectral_model.hpp"

namespace qv::render::atmosphere {
namespace {

// Used as a distance limit that no path reaches, so the ground or the top of the atmosphere ends
// it.
constexpr float kFar = std::numeric_limits<float>::max();

AtmosphereConfig turbidity(float t) { return standard_config(t, 300.0f, 0.8f, 0.3f, 4); }

// The distance must be worked out first, because the columns are summed over exactly that length.
Spectrum path_transmittance(const AtmosphereConfig& c, float altitude, float mu) {
    const float d = distance_to_boundary(c.bottom_radius_m, c.top_radius_m, altitude, mu);
    return column_transmittance(spectral_coefficients(c), optical_columns(c, altitude, mu, d));
}

TEST(SpectralModel, RayleighCoefficientAt550nm) {
    const SpectralCoefficients k = spectral_coefficients(turbidity(1.0f));
    // 380 + 40 x 4 = 540 nm is the sample nearest 550; K = 550/540.
    const float ratio = 550.0f / 540.0f;
    // Rayleigh scattering grows with the fourth power of K, giving about 1.398e-5 at 540 nm. The
    // Mie term below follows its first power, giving about 1.0185e-5.
    EXPECT_NEAR(k.rayleigh[4], 1.2989e-5f * std::pow(ratio, 4.0f), 1e-9f);
    EXPECT_NEAR(k.mie_extinction[4], 1e-5f * ratio, 1e-12f);
    EXPECT_FLOAT_EQ(k.mie_scattering[4], 0.9f * k.mie_extinction[4]);
    // Sample 5 is 580 nm and sample 0 is 380 nm.
    EXPECT_GT(k.ozone[5], k.ozone[0]);  // absorption peaks near 600 nm
}

TEST(SpectralModel, LookingStraightDownFromTheGroundTransmitsEverything) {
    const AtmosphereConfig c = turbidity(1.0f);
    EXPECT_EQ(distance_to_boundary(c.bottom_radius_m, c.top_radius_m, 0.0f, -1.0f), 0.0f);
    // A path of length zero collects no material, so the result is exactly 1 and strict equality
    // is right. 0x3C00 below is 1.0 as a half.
    for (float t : path_transmittance(c, 0.0f, -1.0f)) EXPECT_EQ(t, 1.0f);
    const HalfTexel texel = rgba_from_spectral(path_transmittance(c, 0.0f, -1.0f), 1.0f);
    for (std::uint16_t h : texel) EXPECT_EQ(h, 0x3C00);
}

TEST(SpectralModel, ZenithAndNearHorizonTransmittanceColours) {
    const AtmosphereConfig c = turbidity(1.0f);
    const Spectrum up = path_transmittance(c, 0.0f, 1.0f);
    // The fourth component carries the plain mean of the spectrum. Red comes out above blue
    // because short wavelengths are scattered away more strongly.
    const HalfTexel texel = rgba_from_spectral(up, spectral_mean(up));
    EXPECT_NEAR(half_to_f32(texel[0]), 0.919f, 0.001f);
    EXPECT_NEAR(half_to_f32(texel[1]), 0.877f, 0.001f);
    EXPECT_NEAR(half_to_f32(texel[2]), 0.766f, 0.001f);
    EXPECT_NEAR(half_to_f32(texel[3]), 0.860f, 0.001f);

    // mu = 1/31: the blue channel comes out slightly negative and is stored as 0.
    const Spectrum low = path_transmittance(c, 0.0f, 2.0f * 16.0f / 31.0f - 1.0f);
    const Rgb rgb = spectral_to_linear_rgb(low);
    EXPECT_NEAR(rgb[0], 0.198f, 0.001f);
    EXPECT_NEAR(rgb[1], 0.072f, 0.001f);
    EXPECT_NEAR(rgb[2], -0.002f, 0.001f);
    EXPECT_LT(rgb[2], 0.0f);
    // Clamping to zero matters because the runtime check refuses transmittance below 0.
    EXPECT_EQ(rgba_from_spectral(low, spectral_mean(low))[2], 0x0000);
}

TEST(SpectralModel, SingleScatteringOfAZeroLengthPath) {
    const AtmosphereConfig c = turbidity(2.0f);
    // Looking up from the very top leaves no air ahead, so the distance limit plays no part:
    // nothing is added and nothing is lost.
    const ScatteringIntegral top = integrate_single_scattering(c, c.atmosphere_height(), 1.0f, 0.5f, 0.5f, kFar);
    for (std::size_t l = 0; l < kWavelengthCount; ++l) {
        EXPECT_EQ(top.radiance[l], 0.0f);
        EXPECT_EQ(top.transmittance[l], 1.0f);
    }
}

TEST(SpectralModel, PathsEndAtTheGroundOrAtTheGivenDistance) {
    const AtmosphereConfig c = turbidity(2.0f);
    // From 1 km looking 30 degrees down, the ground is about 2 km away.
    const float to_ground = distance_to_boundary(c.bottom_radius_m, c.top_radius_m, 1000.0f, -0.5f);
    // 1000 m divided by the cosine 0.5 is 2000 m over flat ground. The tolerance leaves room for
    // the planet's curvature.
    EXPECT_NEAR(to_ground, 2000.0f, 5.0f);
    const ScatteringIntegral full = integrate_single_scattering(c, 1000.0f, -0.5f, 0.7f, 0.0f, kFar);
    // 5000 m lies beyond the ground, so the path is cut at the same point as with kFar and the
    // results must be identical.
    const ScatteringIntegral same = integrate_single_scattering(c, 1000.0f, -0.5f, 0.7f, 0.0f, 5000.0f);
    const ScatteringIntegral shorter = integrate_single_scattering(c, 1000.0f, -0.5f, 0.7f, 0.0f, 500.0f);
    // A NaN limit behaves like no limit at all and does not spread into the radiance.
    const ScatteringIntegral nan_limit =
        integrate_single_scattering(c, 1000.0f, -0.5f, 0.7f, 0.0f, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t l = 0; l < kWavelengthCount; ++l) {
        EXPECT_EQ(full.radiance[l], same.radiance[l]);
        EXPECT_EQ(full.radiance[l], nan_limit.radiance[l]);
        // Stopping after 500 m gathers less light but also loses less, so the two comparisons
        // point in opposite directions.
        EXPECT_LT(shorter.radiance[l], full.radiance[l]);
        EXPECT_GT(shorter.transmittance[l], full.transmittance[l]);
    }
}

TEST(SpectralModel, SunBehindThePlanetLightsNothing) {
    const AtmosphereConfig c = turbidity(2.0f);
    // On the ground with the sun straight below, every sample's sun ray meets the planet.
    const ScatteringIntegral dark = integrate_single_scattering(c, 0.0f, 0.0f, -1.0f, 0.0f, 10000.0f);
    for (float v : dark.radiance) EXPECT_EQ(v, 0.0f);
    // The same path with the sun overhead is the counterpart: it shows that the zeros above come
    // from the shadow and not from an empty path.
    const ScatteringIntegral lit = integrate_single_scattering(c, 0.0f, 0.0f, 1.0f, 0.0f, 10000.0f);
    for (float v : lit.radiance) EXPECT_GT(v, 0.0f);
}

TEST(SpectralModel, GroundTermsNeedLight) {
    const AtmosphereConfig c = turbidity(2.0f);
    // The table supplies sky light and the flag switches direct sunlight on. With neither, the
    // ground reflects nothing.
    for (float v : ground_boundary_along_ray(c, nullptr, false, 1000.0f, -0.5f, 0.8f, -0.2f)) EXPECT_EQ(v, 0.0f);
    // The view cosine is positive, so this ray leaves without meeting the ground and the sun
    // cannot help.
    for (float v : ground_boundary_along_ray(c, nullptr, true, 1000.0f, 0.5f, 0.8f, 0.2f)) EXPECT_EQ(v, 0.0f);
    for (float v : ground_boundary_along_ray(c, nullptr, true, 1000.0f, -0.5f, 0.8f, -0.2f)) EXPECT_GT(v, 0.0f);
    AtmosphereConfig black = c;
    black.ground_albedo = 0.0f;
    for (float v : ground_boundary_along_ray(black, nullptr, true, 1000.0f, -0.5f, 0.8f, -0.2f)) EXPECT_EQ(v, 0.0f);
    // A sun cosine of -0.1 is below the horizon, so the ground receives no sunlight to bounce. The
    // next line raises the sun to 0.5 and expects light.
    for (float v : integrate_ground_bounce_scattering(c, 0.0f, 0.5f, -0.1f, kFar)) EXPECT_EQ(v, 0.0f);
    for (float v : integrate_ground_bounce_scattering(c, 0.0f, 0.5f, 0.5f, kFar)) EXPECT_GT(v, 0.0f);
}

TEST(SpectralModel, GroundSkyLightFromAUniformTableIsItsRadiance) {
    // A sky of radiance 1 everywhere gives an irradiance of exactly pi: the
    // reflected radiance is the albedo times the path transmittance.
    const AtmosphereConfig c = turbidity(2.0f);
    // Entries three to six are the scattering axes, so the table has 3 x 3 x 3 x 3 = 81 records of
    // 11 values. The view keeps to `ones`, which must outlive it.
    const LutDimensions dims{2, 2, 3, 3, 3, 3, 2, 2, 2};
    const std::vector<float> ones(std::size_t{3 * 3 * 3 * 3} * kWavelengthCount, 1.0f);
    const SpectralTableView table(ones, dims);
    const Spectrum reflected = ground_boundary_along_ray(c, &table, false, 1000.0f, -0.5f, 0.8f, -0.2f);
    const float d = distance_to_boundary(c.bottom_radius_m, c.top_radius_m, 1000.0f, -0.5f);
    const Spectrum path = column_transmittance(spectral_coefficients(c), optical_columns(c, 1000.0f, -0.5f, d));
    // 0.3 is the ground albedo. The tolerance is tight enough to catch a raw quadrature sum: a
    // hemisphere total of 3.15111 in place of pi would be 0.3 percent too high, or up to 0.0009
    // here.
    for (std::size_t l = 0; l < kWavelengthCount; ++l) EXPECT_NEAR(reflected[l], 0.3f * path[l], 1e-6f);
}

TEST(ScatteringTable, CollapsedSliceGivesExactlyThePlainLookup) {
    // The four scattering axes have different lengths, 5, 4, 3 and 6, so that swapping two of them
    // in the index arithmetic shows up.
    const LutDimensions dims{2, 2, 5, 4, 3, 6, 2, 2, 2};
    std::vector<float> records(std::size_t{5 * 4 * 3 * 6} * kWavelengthCount);
    // A sine with an uneven step gives neighbouring records different values, all between 0.5 and
    // 2.5, so reading the wrong record is noticed.
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = std::sin(static_cast<float>(i) * 0.37f) + 1.5f;
    const SpectralTableView table(records, dims);
    // The slice fixes altitude and sun cosine once, and afterwards takes just the view cosine and
    // nu.
    const CollapsedScatteringSlice slice(table, 100000.0f, 12345.0f, 0.3f);
    for (float mu : {-1.0f, -0.31f, 0.0f, 0.44f, 1.0f}) {
        for (float nu : {-1.0f, -0.2f, 0.5f, 0.999f, 1.0f}) {
            Spectrum from_slice;
            slice.sample(mu, nu, from_slice);
            const Spectrum plain = sample_spectral_scattering(table, 100000.0f, 12345.0f, 0.3f, mu, nu);
            // Strict equality is intended: folding two axes in advance must give the same floats
            // as the full lookup, so changing the order of the arithmetic in one of them can break
            // this.
            for (std::size_t l = 0; l < kWavelengthCount; ++l) EXPECT_EQ(from_slice[l], plain[l]);
        }
    }
    // At a sample point the lookup returns that record.
    const Spectrum corner = sample_spectral_scattering(table, 100000.0f, 100000.0f, 1.0f, -1.0f, 1.0f);
    // View cosine -1 selects index 0. Sun cosine 1, the top altitude and nu 1 select the last
    // index of their axes: 3, 5 and 2.
    const float* expected = table.record(0, 3, 5, 2);
    for (std::size_t l = 0; l < kWavelengthCount; ++l) EXPECT_FLOAT_EQ(corner[l], expected[l]);
}

TEST(ScatteringTable, CoordinatesInvertTheBakeParametrisation) {
    EXPECT_EQ(cosine_coordinate(-1.0f), 0.0f);
    EXPECT_EQ(cosine_coordinate(0.0f), 0.5f);
    EXPECT_EQ(cosine_coordinate(1.0f), 1.0f);
    // Cosines are spaced by a square root about the middle: 0.5 + 0.5 x sqrt(0.25) = 0.75.
    EXPECT_EQ(cosine_coordinate(0.25f), 0.75f);
    EXPECT_EQ(nu_coordinate(1.0f), 1.0f);
    EXPECT_EQ(nu_coordinate(-1.0f), 0.0f);
    // The bake places heights at u squared, so the lookup takes the root: sqrt(25000 / 100000) =
    // 0.5.
    EXPECT_EQ(height_coordinate(25000.0f, 100000.0f), 0.5f);
    // 17 samples have 16 gaps, so 0.5 x 16 = 8 falls exactly on sample 8 and its neighbour gets no
    // weight.
    const AxisWeights w = axis_weights(0.5f, 17);
    EXPECT_EQ(w.lower, 8u);
    EXPECT_EQ(w.upper, 9u);
    EXPECT_EQ(w.upper_weight, 0.0f);
    const AxisWeights end = axis_weights(1.0f, 17);
    EXPECT_EQ(end.lower, 16u);
    // At the far end the upper index stays at 16, since 17 would read past the axis.
    EXPECT_EQ(end.upper, 16u);
}

TEST(Colour, FlatSpectraAreWhiteAndBlack) {
    Spectrum ones;
    ones.fill(1.0f);
    // A flat spectrum should be white, but the conversion sums rounded factors, so a small
    // tolerance is needed. Black is exactly zero.
    for (float c : spectral_to_linear_rgb(ones)) EXPECT_NEAR(c, 1.0f, 2e-7f);
    for (float c : spectral_to_linear_rgb(Spectrum{})) EXPECT_EQ(c, 0.0f);
    Spectrum huge;
    huge.fill(1e6f);
    EXPECT_EQ(rgba_from_spectral(huge, 2.0f)[0], 0x7BFF);  // clamped to 65504
    // The colour limit does not cut alpha to 1: 0x4000 is 2.0.
    EXPECT_EQ(rgba_from_spectral(huge, 2.0f)[3], 0x4000);
    // A NaN alpha is passed on as non-finite and not turned into a number, so LutData::create can
    // still refuse the payload.
    EXPECT_TRUE(half_is_non_finite(rgba_from_spectral(ones, std::nanf(""))[3]));
}

TEST(Normalized, RefusesNearZeroAndNonFiniteVectors) {
    EXPECT_FALSE(normalized({0.0f, 0.0f, 1e-7f}).ok());
    // 1e-5 is short but usable and is scaled to unit length, while 1e-7 above counts as zero.
    auto tiny = normalized({0.0f, 0.0f, 1e-5f});
    ASSERT_TRUE(tiny.ok());
    EXPECT_FLOAT_EQ(tiny->z, 1.0f);
    auto inf = normalized({std::numeric_limits<float>::infinity(), 0.0f, 0.0f});
    ASSERT_FALSE(inf.ok());
    EXPECT_EQ(inf.error().message(), "invalid atmosphere configuration: direction vectors must be finite and non-zero");
}

TEST(ReferenceSky, ImageRowsRunFromTheZenithAndTheSunSitsInTheCentreColumn) {
    const AtmosphereConfig c = turbidity(2.0f);
    // The sun stands 30 degrees above the horizon towards +z, the azimuth on the boundary between
    // columns 3 and 4.
    auto image = generate_reference_equirectangular(c, 8, 4, {0.0f, 0.5f, 0.8660254f});
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->rgb.size(), 8u * 4u * 3u);
    for (float v : image->rgb) EXPECT_GE(v, 0.0f);
    // Row 1 (just above the horizon): the columns either side of azimuth 0
    // face the sun and are brighter than the opposite edge.
    const auto red = [&](int x, int y) { return image->rgb[(static_cast<std::size_t>(y) * 8 + x) * 3]; };
    EXPECT_GT(red(4, 1), red(0, 1));
    // These columns lie equally far to the left and right of the sun, so they must match.
    EXPECT_FLOAT_EQ(red(3, 1), red(4, 1));
    EXPECT_EQ(generate_reference_equirectangular(c, 8, 4, {0.0f, 0.0f, 0.0f}).error().message(),
              "invalid atmosphere configuration: direction vectors must be finite and non-zero");
}

}  // namespace
}  // namespace qv::render::atmosphere
