// The viewer sky's settings from the environment, the night fade of the sun
// and the 176-byte parameter block with its Hosek-Wilkie coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "terrain/sky/hosek_sky.hpp"
#include "viewer/core/sky_params.hpp"

namespace qv::viewer {
namespace {

constexpr const char* kVariables[] = {"QUARVEX_SKY_MODEL", "QUARVEX_SKY_TURBIDITY", "QUARVEX_SKY_GROUND",
                                      "QUARVEX_SKY_EXPOSURE", "QUARVEX_SKY_INTENSITY"};

// Clears the five variables, sets one, and clears them again afterwards.
class SkyEnvironment {
public:
    SkyEnvironment(const char* name, const std::optional<std::string>& value) {
        clear();
        if (value) ::setenv(name, value->c_str(), 1);
    }
    ~SkyEnvironment() { clear(); }

private:
    static void clear() {
        for (const char* v : kVariables) ::unsetenv(v);
    }
};

struct EnvRow {
    const char* variable;
    std::optional<std::string> value;
    float SkySettings::*field;  // unused for the model rows
    float expected;
    std::optional<std::uint32_t> model;
};

TEST(SkyParams, EnvironmentRows) {
    const EnvRow rows[] = {
        {"QUARVEX_SKY_MODEL", "PREETHAM", nullptr, 0, 0u},
        {"QUARVEX_SKY_MODEL", "pree_tham", nullptr, 0, 0u},
        {"QUARVEX_SKY_MODEL", " Pree-Tham ", nullptr, 0, 0u},
        {"QUARVEX_SKY_MODEL", "hosek", nullptr, 0, 1u},
        {"QUARVEX_SKY_MODEL", "", nullptr, 0, 1u},
        {"QUARVEX_SKY_MODEL", std::nullopt, nullptr, 0, 1u},
        {"QUARVEX_SKY_TURBIDITY", "0.5", &SkySettings::turbidity, 1.0f, {}},
        {"QUARVEX_SKY_TURBIDITY", "12", &SkySettings::turbidity, 10.0f, {}},
        {"QUARVEX_SKY_TURBIDITY", " 3", &SkySettings::turbidity, 2.5f, {}},
        {"QUARVEX_SKY_TURBIDITY", "abc", &SkySettings::turbidity, 2.5f, {}},
        {"QUARVEX_SKY_TURBIDITY", "3 ", &SkySettings::turbidity, 2.5f, {}},
        {"QUARVEX_SKY_TURBIDITY", "4.25", &SkySettings::turbidity, 4.25f, {}},
        {"QUARVEX_SKY_TURBIDITY", std::nullopt, &SkySettings::turbidity, 2.5f, {}},
        {"QUARVEX_SKY_GROUND", "-1", &SkySettings::ground_albedo, 0.0f, {}},
        {"QUARVEX_SKY_GROUND", "7", &SkySettings::ground_albedo, 1.0f, {}},
        {"QUARVEX_SKY_GROUND", std::nullopt, &SkySettings::ground_albedo, 0.2f, {}},
        {"QUARVEX_SKY_EXPOSURE", "-2", &SkySettings::exposure, 0.0f, {}},
        {"QUARVEX_SKY_EXPOSURE", "nan", &SkySettings::exposure, 0.0f, {}},
        {"QUARVEX_SKY_EXPOSURE", "1.5", &SkySettings::exposure, 1.5f, {}},
        {"QUARVEX_SKY_EXPOSURE", std::nullopt, &SkySettings::exposure, 1.0f, {}},
        {"QUARVEX_SKY_INTENSITY", std::nullopt, &SkySettings::intensity, 20.0f, {}},
        {"QUARVEX_SKY_INTENSITY", "-3", &SkySettings::intensity, 0.0f, {}},
        {"QUARVEX_SKY_INTENSITY", "8", &SkySettings::intensity, 8.0f, {}},
    };
    for (const EnvRow& row : rows) {
        SCOPED_TRACE(std::string(row.variable) + "=" + (row.value ? "'" + *row.value + "'" : "<unset>"));
        SkyEnvironment env(row.variable, row.value);
        const SkySettings s = read_sky_env_settings();
        if (row.model) {
            EXPECT_EQ(s.model, *row.model);
        } else {
            EXPECT_EQ(s.*row.field, row.expected);
        }
    }
}

void expect_coefficients(const SkyParams& p, const qv::terrain::sky::HosekSkyState& fit) {
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(p.hosek_coeffs_a_d[c][k], fit.config(c, k)) << "channel " << c << " coefficient " << k;
            EXPECT_EQ(p.hosek_coeffs_e_h[c][k], fit.config(c, 4 + k)) << "channel " << c << " coefficient " << 4 + k;
        }
        EXPECT_EQ(p.hosek_coeff_i[c], fit.config(c, 8));
        EXPECT_EQ(p.hosek_radiance[c], fit.radiances[c]);
    }
    EXPECT_EQ(p.hosek_coeff_i[3], 0.0f);
    EXPECT_EQ(p.hosek_radiance[3], 0.0f);
}

TEST(SkyParams, EnvironmentBlockHoldsTheSettingsAndTheirFit) {
    SkyEnvironment env("QUARVEX_SKY_TURBIDITY", "6");
    ::setenv("QUARVEX_SKY_GROUND", "0.6", 1);
    ::setenv("QUARVEX_SKY_EXPOSURE", "2", 1);
    ::setenv("QUARVEX_SKY_INTENSITY", "9", 1);
    ::setenv("QUARVEX_SKY_MODEL", "preetham", 1);
    const SkyParams p = read_sky_env_params();
    const std::array<float, 4> sun{0.3f, 0.8f, 0.5f, 6.0f};
    EXPECT_EQ(p.sun_direction_turbidity, sun);
    const std::array<float, 4> misc{0.6f, 1.0f, 9.0f, 2.0f};
    EXPECT_EQ(p.ground_albedo_sun_size_sun_intensity_exposure, misc);
    const std::array<std::uint32_t, 4> model{0u, 0u, 0u, 0u};
    EXPECT_EQ(p.model_pad, model);
    expect_coefficients(p, qv::terrain::sky::hosek_rgb_sky(6.0f, 0.6f, 0.9272953f));
}

TEST(SkyParams, BlockOffsetsMatchTheShaderLayout) {
    EXPECT_EQ(offsetof(SkyParams, sun_direction_turbidity), 0u);
    EXPECT_EQ(offsetof(SkyParams, ground_albedo_sun_size_sun_intensity_exposure), 16u);
    EXPECT_EQ(offsetof(SkyParams, model_pad), 32u);
    EXPECT_EQ(offsetof(SkyParams, hosek_coeffs_a_d), 48u);
    EXPECT_EQ(offsetof(SkyParams, hosek_coeffs_e_h), 96u);
    EXPECT_EQ(offsetof(SkyParams, hosek_coeff_i), 144u);
    EXPECT_EQ(offsetof(SkyParams, hosek_radiance), 160u);
}

foundation::math::Vec3 sun_at(float degrees) {
    const float r = degrees * 3.14159265358979f / 180.0f;
    return {std::cos(r), std::sin(r), 0.0f};
}

TEST(SkyParams, NightFactorRows) {
    struct Row {
        float elevation_deg;
        float expected;
    };
    const Row rows[] = {{-30.0f, 0.0f}, {-18.0f, 0.0f}, {-11.0f, 0.5f}, {-4.0f, 1.0f}, {10.0f, 1.0f}, {90.0f, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.elevation_deg);
        EXPECT_NEAR(sky_night_factor(sun_at(row.elevation_deg)), row.expected, 1e-5f);
        // The direction's length does not matter.
        foundation::math::Vec3 longer = sun_at(row.elevation_deg);
        longer.x *= 3.0f;
        longer.y *= 3.0f;
        EXPECT_NEAR(sky_night_factor(longer), row.expected, 1e-5f);
    }
}

TEST(SkyParams, FrameBlockFadesTheSunAndFitsTheCurrentElevation) {
    SkySettings s;
    s.model = 1;
    s.turbidity = 14.0f;  // held to 10
    s.ground_albedo = -0.5f;  // held to 0
    s.exposure = -1.0f;  // held to 0
    s.intensity = 20.0f;
    struct Row {
        float elevation_deg;
        float intensity;
        float fit_elevation;  // radians
    };
    const Row rows[] = {
        {30.0f, 20.0f, 30.0f * 3.14159265358979f / 180.0f},
        {-11.0f, 10.0f, 0.0f},
        {-18.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.elevation_deg);
        const foundation::math::Vec3 sun{2.0f * std::cos(row.elevation_deg * 3.14159265358979f / 180.0f),
                             2.0f * std::sin(row.elevation_deg * 3.14159265358979f / 180.0f), 0.0f};
        const SkyParams p = frame_sky_params(s, sun);
        EXPECT_NEAR(p.sun_direction_turbidity[0], std::cos(row.elevation_deg * 3.14159265358979f / 180.0f), 1e-6f);
        EXPECT_NEAR(p.sun_direction_turbidity[1], std::sin(row.elevation_deg * 3.14159265358979f / 180.0f), 1e-6f);
        EXPECT_EQ(p.sun_direction_turbidity[3], 10.0f);
        EXPECT_EQ(p.ground_albedo_sun_size_sun_intensity_exposure[0], 0.0f);
        EXPECT_EQ(p.ground_albedo_sun_size_sun_intensity_exposure[1], 1.0f);
        EXPECT_NEAR(p.ground_albedo_sun_size_sun_intensity_exposure[2], row.intensity, 1e-4f);
        EXPECT_EQ(p.ground_albedo_sun_size_sun_intensity_exposure[3], 0.0f);
        EXPECT_EQ(p.model_pad[0], 1u);
        const qv::terrain::sky::HosekSkyState fit = qv::terrain::sky::hosek_rgb_sky(10.0f, 0.0f, row.fit_elevation);
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(p.hosek_coeffs_a_d[c][k], fit.config(c, k), 1e-5f);
        EXPECT_NEAR(p.hosek_radiance[0], fit.radiances[0], 1e-4f);
    }
}

}  // namespace
}  // namespace qv::viewer
