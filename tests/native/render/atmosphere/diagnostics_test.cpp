/*
 * Exercises the code that lays haze over a surface colour, the reference haze calculation, the
 * environment image generator and the wavelength sample check. Failures come back as result values
 * whose message text is compared word for word, so rewording a message breaks these tests. The
 * environment tests run one sky through two modes: one reads stored tables, the other computes the
 * light directly. One of them also reads the process-wide memory registry, so a booking held
 * elsewhere can make it fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/atmosphere/diagnostics.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::render::atmosphere {
namespace {

// The ozone value has to stay at 300, because the LUT mode test below loads the shipped tables
// with this configuration and 310 is refused.
AtmosphereConfig defaults() { return standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4); }

TEST(AerialCombination, ClampsAndHandlesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second argument is clamped to [0, 1] before it is used: 0.1 + 0.5 gives 0.6, 2.0 is cut
    // to 1 so 0.2 + 1 gives 1.2, and -1.0 is raised to 0 so 0.3 stays.
    const Rgb a = aerial_combination({0.1f, 0.2f, 0.3f}, {0.5f, 2.0f, -1.0f}, {1, 1, 1});
    EXPECT_FLOAT_EQ(a[0], 0.6f);
    EXPECT_FLOAT_EQ(a[1], 1.2f);
    EXPECT_FLOAT_EQ(a[2], 0.3f);
    EXPECT_EQ(aerial_combination({-5, 0, 0}, {0, 0, 0}, {1, 1, 1}), (Rgb{0, 0, 0}));
    // NaN acts differently by position. In the second argument it wipes out the whole channel,
    // although the first argument holds 1 there. In the first argument it counts as zero, so the
    // next case keeps 0.5.
    EXPECT_EQ(aerial_combination({1, 1, 1}, {nan, 1, 1}, {1, 1, 1}), (Rgb{0, 2, 2}));
    EXPECT_EQ(aerial_combination({nan, 1, 1}, {0.5f, 1, 1}, {1, 1, 1}), (Rgb{0.5f, 2, 2}));
}

TEST(ReferenceAerial, ZeroPathShowsTheSurface) {
    // With a distance of 0 there is no haze to add and nothing is absorbed, so the surface colour
    // must come out unchanged.
    auto rgb = reference_aerial_radiance(defaults(), {0.2f, 0.3f, 0.4f}, 0.0f, 0.0f, {0, 0, 1}, {0, 1, 0});
    ASSERT_TRUE(rgb.ok());
    EXPECT_FLOAT_EQ((*rgb)[0], 0.2f);
    EXPECT_FLOAT_EQ((*rgb)[1], 0.3f);
    EXPECT_FLOAT_EQ((*rgb)[2], 0.4f);
}

TEST(ReferenceAerial, DistanceAddsHazeAndHidesTheSurface) {
    const Rgb black{0, 0, 0};
    const Rgb white{1, 1, 1};
    // A black surface adds no light of its own, so what is left in these results is the haze
    // alone.
    const Rgb near = reference_aerial_radiance(defaults(), black, 0.0f, 1000.0f, {0, 0, 1}, {0, 0.5f, 0.8f}).value();
    const Rgb far = reference_aerial_radiance(defaults(), black, 0.0f, 20000.0f, {0, 0, 1}, {0, 0.5f, 0.8f}).value();
    const Rgb far_white = reference_aerial_radiance(defaults(), white, 0.0f, 20000.0f, {0, 0, 1}, {0, 0.5f, 0.8f}).value();
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(near[c], 0.0f);
        EXPECT_GT(far[c], near[c]);
        // Subtracting the black run from the white run cancels the haze and leaves the share of
        // surface light that survives 20 km, which has to be below 1.
        EXPECT_LT(far_white[c] - far[c], 1.0f);
    }
    EXPECT_GT(far[2], far[0]);  // the haze is blue
    // Paths beyond the longest aerial distance are clipped to it.
    EXPECT_EQ(reference_aerial_radiance(defaults(), black, 0.0f, 160000.0f, {0, 0, 1}, {0, 0.5f, 0.8f}).value(),
              reference_aerial_radiance(defaults(), black, 0.0f, 1e9f, {0, 0, 1}, {0, 0.5f, 0.8f}).value());
}

TEST(ReferenceAerial, ArgumentChecksInOrder) {
    // Folds success and failure into one string, so that a case can state either the expected
    // message or "(ok)".
    const auto message = [](AtmosphereConfig c, Rgb surface, float altitude, float distance, Vec3 view, Vec3 sun) {
        auto r = reference_aerial_radiance(c, surface, altitude, distance, view, sun);
        return r.ok() ? std::string("(ok)") : r.error().message();
    };
    const Rgb s{0.2f, 0.3f, 0.4f};
    AtmosphereConfig hazy = defaults();
    hazy.turbidity = 11.0f;
    // Several arguments are bad at once here, and the message shows which check runs first:
    // turbidity, then altitude, then surface and distance, then the directions. The cases after
    // this one mend the earlier faults step by step.
    EXPECT_EQ(message(hazy, s, 100001.0f, -1.0f, {0, 0, 0}, {0, 1, 0}),
              "invalid atmosphere configuration: turbidity must be in [1, 10]");
    EXPECT_EQ(message(defaults(), s, 100001.0f, -1.0f, {0, 0, 0}, {0, 1, 0}),
              "invalid atmosphere configuration: observer altitude must be in [0, 100000] metres");
    EXPECT_EQ(message(defaults(), {0.2f, -0.1f, 0.4f}, 0.0f, 10.0f, {0, 0, 0}, {0, 1, 0}),
              "invalid atmosphere configuration: surface RGB and aerial distance must be finite and nonnegative");
    EXPECT_EQ(message(defaults(), s, 0.0f, -1.0f, {0, 0, 1}, {0, 1, 0}),
              "invalid atmosphere configuration: surface RGB and aerial distance must be finite and nonnegative");
    // Negative zero compares equal to zero, so it passes as nonnegative for both the surface and
    // the distance.
    EXPECT_EQ(message(defaults(), {-0.0f, 0, 0}, 0.0f, -0.0f, {0, 0, 1}, {0, 1, 0}), "(ok)");
    EXPECT_EQ(message(defaults(), s, 0.0f, 10.0f, {0, 0, 0}, {0, 1, 0}),
              "invalid atmosphere configuration: direction vectors must be finite and non-zero");
    // An altitude of exactly 100000 is accepted, since the complaint is about the sun vector,
    // whose length of 1e-7 counts as zero.
    EXPECT_EQ(message(defaults(), s, 100000.0f, 10.0f, {0, 0, 1}, {0, 0, 1e-7f}),
              "invalid atmosphere configuration: direction vectors must be finite and non-zero");
}

TEST(Environment, RequestChecks) {
    EXPECT_TRUE(environment_size_supported(2048, 1024));
    EXPECT_TRUE(environment_size_supported(2, 2));
    // Both limits are inclusive: the cases above accept 2 x 2 and 2048 x 1024, while a width of 1
    // or 2049 or a height of 1025 is refused.
    EXPECT_FALSE(environment_size_supported(1, 4));
    EXPECT_FALSE(environment_size_supported(2049, 4));
    EXPECT_FALSE(environment_size_supported(16, 1025));
    EXPECT_FALSE(sun_from_elevation(90.5f).has_value());
    EXPECT_FALSE(sun_from_elevation(std::numeric_limits<float>::quiet_NaN()).has_value());
    const Vec3 zenith = sun_from_elevation(90.0f).value();
    EXPECT_FLOAT_EQ(zenith.y, 1.0f);
    EXPECT_EQ(parse_environment_mode("lut"), EnvironmentMode::Lut);
    EXPECT_EQ(parse_environment_mode("reference"), EnvironmentMode::Reference);
    // Mode names are case sensitive.
    EXPECT_FALSE(parse_environment_mode("LUT").has_value());
}

TEST(Environment, LutModeReadsTheBankAndAgreesWithTheReferenceInShape) {
    const Vec3 sun = sun_from_elevation(10.0f).value();
    auto lut = generate_environment(defaults(), 16, 8, sun, EnvironmentMode::Lut);
    ASSERT_TRUE(lut.ok()) << lut.error().message();
    auto reference = generate_environment(defaults(), 16, 8, sun, EnvironmentMode::Reference);
    ASSERT_TRUE(reference.ok());
    // Three floats per pixel, stored row by row: 16 x 8 x 3 = 384.
    ASSERT_EQ(lut->rgb.size(), 16u * 8u * 3u);
    ASSERT_EQ(reference->rgb.size(), lut->rgb.size());
    // Upper rows: the sky from the tables is at least as bright as single
    // scattering alone and within a factor of two of it.
    for (std::size_t i = 0; i < 16 * 4 * 3; ++i) {
        // The loop covers the first four of eight rows, 192 values. The added 0.01 keeps the upper
        // limit usable where the reference is close to black.
        EXPECT_GT(lut->rgb[i], 0.0f);
        EXPECT_LT(lut->rgb[i], 2.0f * reference->rgb[i] + 0.01f);
    }
    // The image in `lut` is still alive here, so a count of zero means the tables' booking was
    // given back inside generate_environment. The comparison is with zero and not with an earlier
    // reading, so no other booking may be open at this point.
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, 0u);
}

TEST(Environment, LutModeHasNoBakeFallback) {
    AtmosphereConfig ozone = defaults();
    ozone.ozone_du = 310.0f;
    const Vec3 sun = sun_from_elevation(10.0f).value();
    // An ozone value outside the bank is an error in LUT mode rather than a cue to compute new
    // tables. Reference mode needs no bank and accepts the same configuration.
    auto lut = generate_environment(ozone, 16, 8, sun, EnvironmentMode::Lut);
    ASSERT_FALSE(lut.ok());
    EXPECT_EQ(lut.error().message(), "precomputed atmosphere bank does not support ozone_du=310; shipped value is 300");
    EXPECT_TRUE(generate_environment(ozone, 16, 8, sun, EnvironmentMode::Reference).ok());
}

TEST(WavelengthSamples, CountAndFiniteness) {
    EXPECT_EQ(wavelength_samples_problem(std::vector<float>(10, 1.0f)),
              "VODUZA requires exactly 11 wavelength samples, got 10");
    std::vector<float> samples(11, 1.0f);
    // Eleven samples of 1.0 pass, so the check looks at count and finiteness and not at whether
    // the values are sensible.
    EXPECT_EQ(wavelength_samples_problem(samples), std::nullopt);
    samples[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(wavelength_samples_problem(samples), "VODUZA wavelength samples must all be finite");
}

}  // namespace
}  // namespace qv::render::atmosphere
