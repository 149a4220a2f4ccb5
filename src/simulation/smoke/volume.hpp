// The state of one smoke simulation: every grid of the domain (x-fastest
// arrays of floats, the velocity interleaved vx, vy, vz per cell) with the
// configuration it was made from, the frame counter and the clock; and the
// operations that change it as a whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "simulation/smoke/records.hpp"

namespace qv::simulation::smoke {

// Where a projection stops: the residual of the pressure equation at this
// fraction of the divergence it started from.
inline constexpr float kProjectionResidual = 1e-3f;

struct SmokeRenderSettings;
struct SmokeRenderSample;

struct BrickActivity {
    std::uint64_t active = 0;
    std::uint64_t total = 0;
    float utilization = 0.0f;
};

class SmokeVolume {
public:
    // From a configuration that passed validate(): every grid zero, every
    // particle age -1 (empty).
    static Result<SmokeVolume> create(const SmokeDomainConfig& config);

    std::vector<float> density;
    std::vector<float> velocity;
    std::vector<float> temperature;
    std::vector<float> pressure;
    std::vector<float> fuel;
    std::vector<float> soot;
    std::vector<float> humidity;
    std::vector<float> particle_age;
    std::vector<float> emission;
    Dims dims{};
    Dims brick_size{};
    Float3 voxel_size{};
    Float3 origin{};
    float sparse_threshold = 0.0f;
    std::uint64_t frame_index = 0;
    float time_seconds = 0.0f;

    std::size_t voxel_count() const { return density.size(); }

    // Replaces the density grid (finite values, one per cell) and marks
    // every cell above the sparse threshold as newly occupied (age 0), the
    // others empty (-1). Nothing changes on a failure.
    Result<void> set_density(std::vector<float> values);
    // Replaces the velocity grid (three finite values per cell).
    Result<void> set_velocity(std::vector<float> values);
    // Deposits the emitter once for `dt` seconds, whatever its time window.
    Result<void> add_emitter(const SmokeEmitter& emitter, float dt);
    // One simulation step; nothing changes when the settings or an emitter
    // are refused.
    Result<void> step(const SmokeStepSettings& settings, std::span<const SmokeEmitter> emitters);

    // Removes the divergence of the velocity: at most `iterations` (>= 1)
    // conjugate-gradient iterations from a zero pressure guess, stopping
    // once the residual is kProjectionResidual of the divergence (both as
    // root sums of squares), keeping the pressure found.
    void project(std::uint32_t iterations);
    // Walls: no flow through any face, smoke and heat drained next to the x
    // and z walls, and with terrain collision a fraction `damping` removed
    // on the floor.
    void apply_boundary_conditions(bool terrain_collision, float damping);

    BrickActivity brick_activity() const;

    // One of the volume's scalar grids sampled at a world position (the
    // cell centres at origin + (index + 0.5) · voxel_size), clamped into
    // the grid.
    float sample_world(std::span<const float> grid, const Float3& position) const;

    // What a render reads at a world position (trilinear, clamped into the grid).
    SmokeRenderSample sample_render_fields(const Float3& position) const;
    // One ray marched through the smoke: single scattering of the sun with
    // optional self-shadowing, sky and ground light and the fire's glow,
    // over [t_near, t_far] of a unit direction. Returns the straight-alpha
    // pixel packed red in the lowest byte, alpha in the highest.
    std::uint32_t march_ray_rgba(const Float3& origin, const Float3& direction, std::uint32_t seed, const Float3& sun,
                                 const SmokeRenderSettings& settings, float t_near, float t_far, float step,
                                 float shadow_step) const;
};

}  // namespace qv::simulation::smoke
