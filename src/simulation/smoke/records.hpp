// The records a smoke simulation is set up with: the domain configuration,
// a spherical emitter and the settings of one step, each with the check
// that callers run before using it. A check returns the first failure as an
// InvalidArgument error whose message is the exact text callers show.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "foundation/core/error.hpp"

namespace qv::simulation::smoke {

// The largest grid the CPU simulation takes: 256^3 cells.
inline constexpr std::uint64_t kMaxVoxels = 16777216;

// The most Jacobi iterations one projection may run: a step's work grows
// with the count, and a count from a caller must not make it unbounded.
inline constexpr std::uint32_t kMaxPressureIterations = 10000;

using Dims = std::array<std::uint64_t, 3>;
using Float3 = std::array<float, 3>;

struct SmokeDomainConfig {
    Dims dims{0, 0, 0};
    Dims brick_size{16, 16, 16};
    Float3 voxel_size{1.0f, 1.0f, 1.0f};
    Float3 origin{0.0f, 0.0f, 0.0f};
    float sparse_threshold = 1.0e-5f;

    Result<void> validate() const;
};

struct SmokeEmitter {
    Float3 center{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    float density_rate = 1.0f;
    float temperature_rate = 1.0f;
    float fuel_rate = 0.0f;
    float soot_rate = 0.2f;
    float humidity_rate = 0.0f;
    float emission_rate = 1.0f;
    Float3 velocity{0.0f, 1.0f, 0.0f};
    float start_time = 0.0f;
    // The largest finite float: an emitter that never stops.
    float end_time = std::numeric_limits<float>::max();

    Result<void> validate() const;
};

struct SmokeStepSettings {
    float dt = 0.033333335f;
    float density_decay = 0.015f;
    float temperature_decay = 0.08f;
    float velocity_damping = 0.01f;
    float diffusion = 0.0005f;
    float buoyancy = 0.7f;
    float vorticity = 0.12f;
    std::uint32_t pressure_iterations = 20;
    float turbulence_strength = 0.0f;
    std::uint32_t turbulence_seed = 0;
    float boundary_damping = 0.0f;
    Float3 wind{0.0f, 0.0f, 0.0f};
    bool mac_cormack = false;
    bool mass_conservation = true;
    bool terrain_collision = true;

    Result<void> validate() const;
};

}  // namespace qv::simulation::smoke
