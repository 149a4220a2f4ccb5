// The simulation step: the stages in their fixed order, with the two that
// are pure physics and used nowhere else (vorticity confinement, decay and
// ageing).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "simulation/smoke/operators.hpp"
#include "simulation/smoke/procedural_flow.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {

namespace {

// Adds back the small swirls that advection smooths away: a force along
// N × ω, N pointing towards stronger vorticity.
void confine_vorticity(SmokeVolume& volume, float strength, float dt) {
    const std::size_t nx = volume.dims[0], ny = volume.dims[1], nz = volume.dims[2];
    const std::size_t n = volume.voxel_count();
    if (nx < 3 || ny < 3 || nz < 3) return;  // no interior: ω is 0 everywhere
    const std::size_t sy = nx, sz = nx * ny;
    std::vector<float> omega(3 * n, 0.0f);
    std::vector<float> magnitude(n, 0.0f);
    // Central differences span two cells, hence twice the voxel size.
    const float hx = 2.0f * volume.voxel_size[0], hy = 2.0f * volume.voxel_size[1], hz = 2.0f * volume.voxel_size[2];
    const float* v = volume.velocity.data();
    for (std::size_t z = 1; z + 1 < nz; ++z) {
        for (std::size_t y = 1; y + 1 < ny; ++y) {
            for (std::size_t x = 1; x + 1 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                // The derivative of one velocity component along the axis whose index stride is
                // `step`: 1 for x, sy for y, sz for z. The loops stay one cell inside the border,
                // so both neighbours exist.
                const auto d = [&](std::size_t component, std::size_t step, float h) {
                    return (v[3 * (c + step) + component] - v[3 * (c - step) + component]) / h;
                };
                // ω is the curl of the velocity. A rigid turn about z with v = (-y, x, 0) gives wz
                // = 1 - (-1) = 2 and zero for the other two.
                const float wx = d(2, sy, hy) - d(1, sz, hz);
                const float wy = d(0, sz, hz) - d(2, 1, hx);
                const float wz = d(1, 1, hx) - d(0, sy, hy);
                omega[3 * c] = wx;
                omega[3 * c + 1] = wy;
                omega[3 * c + 2] = wz;
                magnitude[c] = std::sqrt(wz * wz + wy * wy + wx * wx);
            }
        }
    }
    // The force needs magnitudes on both sides that were themselves computed, so it starts two
    // cells in; with 5 cells along an axis only index 2 qualifies.
    if (nx < 5 || ny < 5 || nz < 5) return;
    // Velocity can be changed in place from here on, since the loop below reads only the finished
    // omega and magnitude.
    float* vel = volume.velocity.data();
    for (std::size_t z = 2; z + 2 < nz; ++z) {
        for (std::size_t y = 2; y + 2 < ny; ++y) {
            for (std::size_t x = 2; x + 2 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                const float gx = magnitude[c + 1] - magnitude[c - 1];
                const float gy = magnitude[c + sy] - magnitude[c - sy];
                const float gz = magnitude[c + sz] - magnitude[c - sz];
                const float length2 = gx * gx + gy * gy + gz * gz;
                // Where the magnitude is flat N stays zero: the cell gets no force and nothing is
                // divided by zero.
                float nxv = 0.0f, nyv = 0.0f, nzv = 0.0f;
                if (length2 > 1e-12f) {
                    const float length = std::sqrt(length2);
                    nxv = gx / length;
                    nyv = gy / length;
                    nzv = gz / length;
                }
                const float wx = omega[3 * c], wy = omega[3 * c + 1], wz = omega[3 * c + 2];
                // With N = (1, 0, 0) and ω = (0, 0, 2) the cross product is (0, -2, 0), so
                // strength 0.5 and dt 0.1 change the y velocity by -0.1.
                vel[3 * c] += (nyv * wz - nzv * wy) * strength * dt;
                vel[3 * c + 1] += (nzv * wx - nxv * wz) * strength * dt;
                vel[3 * c + 2] += (nxv * wy - nyv * wx) * strength * dt;
            }
        }
    }
}

// Density and the other scalars move along the same velocity, so they are
// advected together; the density's sum is then restored when mass is
// conserved (the other scalars do not depend on it).
void advect_scalars(SmokeVolume& volume, const SmokeStepSettings& s) {
    // Must be taken before the grids are overwritten by the advection.
    const float before = sim::sequential_sum(volume.density);
    std::vector<float>* const grids[] = {&volume.density, &volume.temperature, &volume.fuel, &volume.soot,
                                         &volume.humidity};
    sim::advect_scalars_in_place(grids, volume.velocity, volume.dims, s.dt, volume.voxel_size, s.mac_cormack);
    // Written as a negated comparison so that a NaN sum also returns here, and does not spread to
    // every cell through the factor.
    if (!s.mass_conservation || !(before > 0.0f)) return;
    const float after = sim::sequential_sum(volume.density);
    // Almost no density is left to scale up, so the loss stands.
    if (!(after > 1e-12f)) return;
    // A sum that fell from 100 to 80 gives 1.25, and every cell is raised by a quarter.
    const float factor = before / after;
    for (float& d : volume.density) d *= factor;
}

// The diffusion works on scalar grids, so each component is copied out of the interleaved
// velocity, diffused and written back.
void diffuse_velocity(SmokeVolume& volume, const SmokeStepSettings& s) {
    const std::size_t n = volume.voxel_count();
    std::vector<float> component(n);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < n; ++i) component[i] = volume.velocity[3 * i + k];
        sim::diffuse_scalar_in_place(component, volume.dims, s.diffusion, s.dt);
        for (std::size_t i = 0; i < n; ++i) volume.velocity[3 * i + k] = component[i];
    }
}

// Density and fuel fade faster in old smoke (up to four times after 36 s);
// cells that stay occupied grow older, the others are marked empty.
void decay_and_age(SmokeVolume& volume, const SmokeStepSettings& s) {
    const float k = -s.density_decay * s.dt;
    const float heat_kept = std::exp(-s.temperature_decay * s.dt);
    const float threshold = volume.sparse_threshold;
    for (std::size_t c = 0; c < volume.voxel_count(); ++c) {
        const float age = volume.particle_age[c];
        // The ramp runs from age 7 to 36, and an empty cell's -1 counts as 0. At a = 1 the density
        // exponent is 4k and the soot exponent 1.57k; at a = 0 they are k and 0.42k, so soot
        // outlasts density.
        const float a = flow::smooth01(((age > 0.0f ? age : 0.0f) - 7.0f) / 29.0f);
        const float fade = std::exp((3.0f * a + 1.0f) * k);
        volume.density[c] *= fade;
        volume.temperature[c] *= heat_kept;
        volume.fuel[c] *= fade;
        volume.soot[c] *= std::exp((1.15f * a + 0.42f) * k);
        // Tests the density after fading, so a cell that drops to the threshold in this step is
        // marked empty at once. A newly filled cell starts at age 0, not dt.
        if (volume.density[c] > threshold) {
            volume.particle_age[c] = age < 0.0f ? 0.0f : age + s.dt;
        } else {
            volume.particle_age[c] = -1.0f;
        }
    }
}

}  // namespace

// All settings and emitters are validated before the first change, even emitters outside their
// time window, so a refused call leaves the volume as it was.
Result<void> SmokeVolume::step(const SmokeStepSettings& s, std::span<const SmokeEmitter> emitters) {
    if (auto checked = s.validate(); !checked) return unexpected(checked.error());
    for (const SmokeEmitter& emitter : emitters) {
        if (auto checked = emitter.validate(); !checked) return unexpected(checked.error());
    }
    // Taken once at the start, so the emitters and every flow stage see the same time and frame.
    const flow::StepClock clock{time_seconds, static_cast<float>(frame_index)};

    // Emission is rebuilt in each step: it is neither advected nor faded with the other scalars,
    // and must be cleared before the emitters run.
    std::fill(emission.begin(), emission.end(), 0.0f);
    for (const SmokeEmitter& emitter : emitters) {
        // Both ends are inclusive and compared with the time at the start of the step.
        if (emitter.start_time <= clock.time && clock.time <= emitter.end_time) {
            // Validated above, and dt > 0: the deposit cannot fail.
            (void)add_emitter(emitter, s.dt);
        }
    }
    flow::apply_forces(*this, s, clock);
    velocity = sim::advect_velocity(velocity, dims, s.dt, voxel_size);
    if (s.diffusion > 0.0f) diffuse_velocity(*this, s);
    if (s.vorticity > 0.0f) confine_vorticity(*this, s.vorticity, s.dt);
    project(std::max<std::uint32_t>(s.pressure_iterations, 1));
    apply_boundary_conditions(s.terrain_collision, s.boundary_damping);
    flow::apply_wind_eddies(*this, s, clock);
    // The scalars follow the velocity only after projection, boundaries and eddies have shaped it.
    advect_scalars(*this, s);
    flow::break_up_plume(*this, s, clock);
    if (s.diffusion > 0.0f) {
        for (std::vector<float>* grid : {&density, &temperature, &fuel, &soot, &humidity})
            sim::diffuse_scalar_in_place(*grid, dims, s.diffusion, s.dt);
    }
    decay_and_age(*this, s);
    // Half the iterations, but at least one: 5 becomes 2, and 1 becomes 0 and is lifted to 1. The
    // boundary conditions are applied again because the projection comes after their first pass.
    project(std::max<std::uint32_t>(s.pressure_iterations / 2, 1));
    apply_boundary_conditions(s.terrain_collision, s.boundary_damping);
    // Advanced last, so the next step starts from the new time. The renders seed their jitter from
    // the frame index, so it changes with each step.
    frame_index += 1;
    time_seconds += s.dt;
    return {};
}

}  // namespace qv::simulation::smoke
