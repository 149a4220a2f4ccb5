#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {
namespace {

SmokeVolume filled_volume(const Dims& dims) {
    SmokeDomainConfig config;
    config.dims = dims;
    auto volume = SmokeVolume::create(config).value();
    for (std::size_t i = 0; i < volume.voxel_count(); ++i) {
        volume.density[i] = static_cast<float>(i % 7) * 0.5f;
        volume.humidity[i] = static_cast<float>(i % 3);
        volume.velocity[3 * i] = static_cast<float>(i % 5) * 0.1f;
    }
    return volume;
}

TEST(SmokeStepTest, ARefusedSettingOrEmitterChangesNothing) {
    SmokeStepSettings bad_settings;
    bad_settings.vorticity = -0.1f;
    SmokeEmitter bad_emitter;
    bad_emitter.start_time = 2.0f;
    bad_emitter.end_time = 1.0f;
    struct Case {
        SmokeStepSettings settings;
        std::vector<SmokeEmitter> emitters;
        const char* message;
    };
    const Case cases[] = {
        {bad_settings, {}, "decay, damping, diffusion, vorticity, and turbulence must be >= 0"},
        // The first emitter is valid and would deposit: nothing is deposited.
        {SmokeStepSettings{}, {SmokeEmitter{}, bad_emitter}, "end_time must be >= start_time"},
    };
    for (const auto& c : cases) {
        auto volume = filled_volume({5, 5, 5});
        const auto density = volume.density;
        const auto velocity = volume.velocity;
        const auto stepped = volume.step(c.settings, c.emitters);
        ASSERT_FALSE(stepped.ok());
        EXPECT_EQ(stepped.error().message(), c.message);
        EXPECT_EQ(volume.frame_index, 0u);
        EXPECT_EQ(volume.time_seconds, 0.0f);
        EXPECT_EQ(volume.density, density);
        EXPECT_EQ(volume.velocity, velocity);
    }
}

TEST(SmokeStepTest, AnEmitterOnACellCentreLeavesItsEmissionRateThere) {
    SmokeDomainConfig config;
    config.dims = {5, 5, 5};
    auto volume = SmokeVolume::create(config).value();
    SmokeEmitter emitter;
    emitter.center = {2.5f, 2.5f, 2.5f};
    emitter.radius = 1.5f;
    emitter.emission_rate = 2.5f;
    SmokeStepSettings settings;
    settings.dt = 0.1f;
    ASSERT_TRUE(volume.step(settings, std::span<const SmokeEmitter>(&emitter, 1)).ok());
    const std::size_t centre = 2 + 5 * (2 + 5 * 2);
    EXPECT_EQ(volume.emission[centre], 2.5f);
    EXPECT_EQ(volume.particle_age[centre], 0.1f);
    // The next step clears it when the emitter is gone.
    ASSERT_TRUE(volume.step(settings, {}).ok());
    for (float e : volume.emission) EXPECT_EQ(e, 0.0f);
}

TEST(SmokeStepTest, TheBreakUpCutsDensityToEightAndKeepsHumidityNonNegative) {
    SmokeDomainConfig config;
    config.dims = {8, 8, 8};
    auto volume = SmokeVolume::create(config).value();
    for (std::size_t i = 0; i < volume.voxel_count(); ++i) {
        volume.density[i] = 20.0f + static_cast<float>(i % 11);
        volume.humidity[i] = static_cast<float>(i % 4) * 0.5f;
        volume.particle_age[i] = static_cast<float>(i % 40);
    }
    SmokeStepSettings settings;
    settings.turbulence_strength = 4.0f;
    settings.diffusion = 0.0f;
    settings.density_decay = 0.0f;
    settings.terrain_collision = false;
    ASSERT_TRUE(volume.step(settings, {}).ok());
    bool some_humidity_cut = false;
    for (std::size_t i = 0; i < volume.voxel_count(); ++i) {
        EXPECT_LE(volume.density[i], 8.0f);
        EXPECT_GE(volume.humidity[i], 0.0f);
        some_humidity_cut |= volume.humidity[i] < static_cast<float>(i % 4) * 0.5f;
    }
    EXPECT_TRUE(some_humidity_cut);
}

}  // namespace
}  // namespace qv::simulation::smoke
