/*
 * Changes a smoke volume in place with fixed sine waves whose phases are shifted by the clock and
 * the seed, so equal inputs give equal results. apply_forces updates the velocity of the whole
 * grid from wind, temperature, damping and turbulence. apply_wind_eddies adds swirling motion to
 * the velocity inside the plume, and break_up_plume thins density and humidity without touching
 * velocity. The last two scale their effect by occupancy, so cells at or below the sparse
 * threshold are left as they are. Velocity holds three floats per cell, and the other grids one.
 */
#include "simulation/smoke/procedural_flow.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::simulation::smoke::flow {

namespace {

// Cell index over the largest index of its axis: 0 at one face, 1 at the other.
float normalised(std::size_t index, std::uint64_t size) {
    // The divisor is at least 1, so an axis of one cell gives 0 instead of 0/0.
    return static_cast<float>(index) / std::max(static_cast<float>(size - 1), 1.0f);
}

float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// The plume's occupancy weight: 0 up to the sparse threshold, rising
// smoothly to 1 over `range`.
float occupancy(float density, float threshold, float range) { return smooth01((density - threshold) / range); }

// The width of the occupancy ramp, which ends at scale * threshold or at floor, whichever is
// larger. With threshold 1e-5, scale 60 and floor 0.012 the product is only 0.0006, so the weight
// reaches 1 at density 0.012. The lower bound of 1e-6 keeps the division in occupancy finite when
// the threshold lies above both.
float occupancy_range(float threshold, float scale, float floor) {
    return std::max(std::max(scale * threshold, floor) - threshold, 1e-6f);
}

struct Vortex {
    float along;     // cells downwind of the plume's centre
    float radius;    // cells
    float frequency; // phase per frame
    float strength;
    float side;      // +1 or -1: which side of the wind line
    float spread;    // 2·radius², the Gaussian's divisor
};

// spread is stored ready-made and must follow any change of radius: 2 * 5.4 * 5.4 = 58.32. The
// number of rows must stay in step with the loops and the centre arrays in apply_wind_eddies,
// which use a literal 4.
constexpr Vortex kVortices[] = {
    {5.5f, 5.4f, 0.035f, 1.85f, 1.0f, 58.32f},
    {11.5f, 7.6f, 0.041f, -1.58f, -1.0f, 115.52f},
    {19.0f, 10.2f, 0.047f, 1.3f, 1.0f, 208.08f},
    {28.0f, 13.0f, 0.053f, -1.05f, -1.0f, 338.0f},
};

}  // namespace

float horizontal_wind_speed(const SmokeStepSettings& settings) {
    return std::sqrt(settings.wind[2] * settings.wind[2] + settings.wind[0] * settings.wind[0]);
}

bool has_horizontal_wind(const SmokeStepSettings& settings) { return horizontal_wind_speed(settings) > 1e-6f; }

// Wind and buoyancy are accelerations here: they add to the velocity on each call in proportion to
// dt. Damping comes after them but before the turbulence, so the turbulent push of this step is
// not damped until the next one.
void apply_forces(SmokeVolume& volume, const SmokeStepSettings& s, StepClock clock) {
    const std::size_t nx = volume.dims[0], ny = volume.dims[1], nz = volume.dims[2];
    const float dt = s.dt;
    // Exponential decay makes two half steps damp as much as one whole step, and the factor stays
    // positive however large dt is.
    const float damp = std::exp(-s.velocity_damping * dt);
    const bool damped = s.velocity_damping > 0.0f;
    const bool turbulent = s.turbulence_strength > 0.0f;
    const float ts = s.turbulence_strength * dt;
    const float seed = static_cast<float>(s.turbulence_seed);
    const float cb = 1.37e-4f * seed;
    const float time = clock.time;
    const float h = horizontal_wind_speed(s);
    // The wind direction is divided out only when there is a speed to divide by; otherwise dx and
    // dz stay 0 and the gust branch is skipped.
    const bool gusts = turbulent && h > 1e-6f;
    const float dx = gusts ? s.wind[0] / h : 0.0f;
    const float dz = gusts ? s.wind[2] / h : 0.0f;
    float* vel = volume.velocity.data();
    const float* temperature = volume.temperature.data();
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        const float w = normalised(z, nz);
        const float fz = static_cast<float>(z);
        for (std::size_t y = 0; y < ny; ++y) {
            const float v = normalised(y, ny);
            const float profile = clamp(0.75f * v + 0.45f, 0.35f, 1.2f);
            // The shear changes sign at 42% of the height, so the layers above and below are
            // pushed to opposite sides of the wind.
            const float shear = ((v - 0.42f) * ts) * 1.35f;
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                float* cell = vel + 3 * c;
                float vx = cell[0], vy = cell[1], vz = cell[2];
                vx += s.wind[0] * dt;
                vy = (temperature[c] * s.buoyancy + s.wind[1]) * dt + vy;
                vz += s.wind[2] * dt;
                if (damped) {
                    vx *= damp;
                    vy *= damp;
                    vz *= damp;
                }
                if (turbulent) {
                    const float u = normalised(x, nx);
                    // Three waves are shared between the components, which makes the axes move
                    // together rather than as independent noise. The seed enters only as a phase
                    // offset through cb.
                    const float s1 = std::sin(9.6f * u + 4.2f * w + 1.6f * v + 0.52f * time + cb);
                    const float c1 = std::cos(-5.1f * u + 7.4f * w + 2.7f * v - 0.37f * time + 1.7f * cb);
                    const float s2 = std::sin(3.9f * (u + w) - 5.2f * v + 0.29f * time + 0.6f * cb);
                    vx = (0.28f * s2 + 0.62f * s1) * ts * profile + vx;
                    vy = (-0.05f * s2 + 0.08f * c1) * ts + vy;
                    vz = (0.26f * s1 - 0.56f * c1) * ts * profile + vz;
                    if (gusts) {
                        const float fx = static_cast<float>(x);
                        // Cell coordinates turned into the wind's frame. For wind along +x, dx is
                        // 1 and dz is 0, so along is x and cross is z.
                        const float along = dx * fx + dz * fz;
                        const float cross = dx * fz - dz * fx;
                        const float ph = 0.72f * cross + 0.34f * along + 0.34f * time + 11.0f * cb;
                        const float m = std::sin(ph) + 0.45f * std::sin(0.53f * ph + 0.29f * fz);
                        // g stays within 0 to 1, so a gust only adds speed downwind, while m takes
                        // both signs and sways the flow sideways.
                        const float g = 0.5f * std::cos(0.18f * fx + 0.41f * ph) + 0.5f;
                        // (dx, dz) points downwind and (-dz, dx) across it; g acts on the first, m
                        // and shear on the second.
                        vx = dx * g * ts * 0.3f * profile - dz * m * ts * 0.82f * profile + vx - dz * shear;
                        vz = dz * g * ts * 0.3f * profile + dx * m * ts * 0.82f * profile + vz + dx * shear;
                    }
                }
                cell[0] = vx;
                cell[1] = vy;
                cell[2] = vz;
            }
        }
    }
}

// Two passes: the first finds the density-weighted centre of the plume, the second adds to the
// velocity around it. Density is only read, so the weights do not depend on the visiting order.
void apply_wind_eddies(SmokeVolume& volume, const SmokeStepSettings& s, StepClock clock) {
    const float h = horizontal_wind_speed(s);
    // The negated comparisons also return on NaN, and they guarantee a usable divisor for dx and
    // dz below.
    if (!(s.turbulence_strength > 0.0f) || !(h > 1e-6f)) return;
    const std::size_t nx = volume.dims[0], ny = volume.dims[1], nz = volume.dims[2];
    const float ts = s.turbulence_strength * s.dt;
    const float seed = static_cast<float>(s.turbulence_seed);
    const float frame = clock.frame;
    const float dx = s.wind[0] / h;
    const float dz = s.wind[2] / h;
    const float threshold = volume.sparse_threshold;
    const float range = occupancy_range(threshold, 60.0f, 0.012f);
    const float* density = volume.density.data();

    // Adding to -0.0 returns the other operand unchanged, including its sign, as in
    // sequential_sum.
    float total = -0.0f, sum_x = -0.0f, sum_z = -0.0f;
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        for (std::size_t y = 0; y < ny; ++y) {
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const float m = density[c] > 0.0f ? density[c] : 0.0f;
                total += m;
                sum_x += m * static_cast<float>(x);
                sum_z += m * static_cast<float>(z);
            }
        }
    }
    // Without enough mass there is no meaningful centre, so the vortices are left out; the two
    // wave patterns below still run.
    const bool vortices = total > 1e-6f;
    float centre_x[4] = {}, centre_z[4] = {};
    if (vortices) {
        const float cx = sum_x / total, cz = sum_z / total;
        for (int k = 0; k < 4; ++k) {
            const Vortex& vx = kVortices[k];
            const float phase = vx.frequency * frame + 0.0013f * seed;
            // Each vortex sits downwind of the centre and to one side by 0.2 to 0.6 of its radius,
            // drifting as the phase advances. With wind along +x the first lies 5.5 cells ahead in
            // x, give or take up to 3.24 cells, only in z: between 1.08 and 3.24.
            centre_x[k] = cx + vx.along * dx - vx.side * vx.radius * (0.4f + 0.2f * std::sin(phase)) * dz;
            centre_z[k] = cz + vx.along * dz + vx.side * vx.radius * (0.4f + 0.2f * std::cos(phase)) * dx;
        }
    }
    float* vel = volume.velocity.data();
    c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        const float fz = static_cast<float>(z);
        for (std::size_t y = 0; y < ny; ++y) {
            const float fy = static_cast<float>(y);
            const float v = normalised(y, ny);
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const float q = occupancy(density[c], threshold, range);
                if (!(q > 0.0f)) continue;
                const float fx = static_cast<float>(x);
                float* cell = vel + 3 * c;
                const float along = dx * fx + dz * fz;
                const float cross = dx * fz - dz * fx;
                const float p1 = 0.49f * cross + 0.23f * along + 0.105f * frame + 0.0027f * seed;
                const float lw =
                    ((0.58f * std::sin(0.41f * p1 + 0.74f * fy) + std::sin(p1)) * 2.75f + (v - 0.44f) * 0.95f * 1.45f) *
                    q * ts;
                cell[0] -= dz * lw;
                cell[2] += dx * lw;
                // Height weighs heavily in this phase, so neighbouring layers slide across the
                // wind in different directions.
                const float p2 = -0.31f * cross + 0.17f * along + 1.12f * fy + 0.043f * frame + 0.0021f * seed;
                const float gw =
                    ((0.42f * std::sin(0.09f * along + 0.53f * p2) + std::sin(p2)) * 0.58f + (v - 0.5f) * 2.55f) * q * ts;
                const float uw = std::sin(0.39f * p2 + 0.67f * fy) * q * ts;
                cell[0] = 0.52f * uw * dx + cell[0] - 1.9f * gw * dz;
                cell[2] = 0.52f * uw * dz + cell[2] + 1.9f * gw * dx;
                if (!vortices) continue;
                for (int k = 0; k < 4; ++k) {
                    const Vortex& vortex = kVortices[k];
                    const float ex = fx - centre_x[k];
                    const float ez = fz - centre_z[k];
                    const float r2 = ex * ex + ez * ez;
                    const float g = std::exp(-r2 / vortex.spread) * q * (vortex.strength * ts) * (0.75f * v + 0.55f);
                    // The added 1 avoids a division by zero at the vortex centre and lets the
                    // swirl fall smoothly to 0 there.
                    const float falloff = std::sqrt(r2 + 1.0f);
                    cell[0] += g * -ez / falloff;
                    cell[2] += g * ex / falloff;
                }
            }
        }
    }
}

// Works on one cell at a time from its own density and age, so updating in place cannot affect a
// neighbour. The losses are factors per call and do not scale with dt, so they compound with the
// number of steps.
void break_up_plume(SmokeVolume& volume, const SmokeStepSettings& s, StepClock clock) {
    if (!(s.turbulence_strength > 0.0f)) return;
    const std::size_t nx = volume.dims[0], ny = volume.dims[1], nz = volume.dims[2];
    const float threshold = volume.sparse_threshold;
    const float range = occupancy_range(threshold, 90.0f, 0.018f);
    // Without wind both dx and dz become 0: the streaks lose their along and cross terms but still
    // vary through s0 and height.
    const float h = std::max(horizontal_wind_speed(s), 1e-6f);
    const float dx = s.wind[0] / h, dz = s.wind[2] / h;
    const float frame = clock.frame;
    const float seed = static_cast<float>(s.turbulence_seed);
    const float f = 0.046f * frame;
    const float p = 0.0019f * seed;
    float* density = volume.density.data();
    float* humidity = volume.humidity.data();
    const float* age = volume.particle_age.data();
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        const float fz = static_cast<float>(z);
        for (std::size_t y = 0; y < ny; ++y) {
            const float fy = static_cast<float>(y);
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const float d = density[c];
                const float q = occupancy(d, threshold, range);
                if (!(q > 0.0f)) continue;
                const float fx = static_cast<float>(x);
                const float along = dx * fx + dz * fz;
                const float cross = dx * fz - dz * fx;
                const float s0 = std::sin(0.043f * fx + 0.071f * fz + f + p);
                const float big_q = 1.7f * s0 + 0.18f * fx + 0.27f * fz + 0.72f * fy + f + p;
                const float small_p = 0.47f * big_q - 0.16f * fz + 0.51f * fy;
                const float a = 0.5f * std::sin(big_q) + 0.5f;
                const float b = 0.5f * std::sin(small_p) + 0.5f;
                // A hole needs both waves low: it starts below a = 0.55 and b = 0.66. An edge
                // needs a above 0.62, so no cell is both hole and edge.
                const float ha = ((1.0f - a) - 0.45f) / 0.39f;
                const float hb = ((1.0f - b) - 0.34f) / 0.42f;
                const float ea = (a - 0.62f) / 0.32f;
                const float eb = (b - 0.48f) / 0.42f;
                const float hole = smooth01(ha) * smooth01(hb) * q;
                const float edge = smooth01(ea) * smooth01(eb) * q;
                // Ageing runs from 0 at age 2 to 1 at age 28; a negative or NaN age counts as 0.
                const float g = smooth01(((age[c] > 0.0f ? age[c] : 0.0f) - 2.0f) / 26.0f);
                const float ph = 0.85f * std::sin(0.035f * along + 0.62f * fy) + (0.5f * s0 + 0.5f) * 5.4f +
                                 0.52f * cross + 0.115f * along + 0.033f * frame + 0.0023f * seed;
                const float cs = 0.5f * std::sin(ph) + 0.5f;
                const float e = 0.28f * std::sin(-0.19f * cross + 0.47f * ph + 0.34f * fy) + cs;
                // m0 is positive for e below 0.58 and m3 for e above it, so the two streak losses
                // act on opposite sides of the pattern.
                const float m0 = ((1.0f - e) - 0.42f) / 0.44f;
                const float m1 = (d - 0.72f) / 1.03f;
                const float m2 = ((1.0f - (0.62f * a + 0.38f * b)) - 0.5f) / 0.44f;
                const float m3 = (e - 0.58f) / 0.48f;
                // Dense smoke resists the streaks: the factor falls from 1 at density 0.72 to 0.44
                // at 1.75.
                const float dense = 1.0f - 0.56f * smooth01(m1);
                const float sa = (0.58f * g + 0.42f) * q * (0.45f * smooth01(m2) + 0.55f) * smooth01(m0) * dense;
                const float sb = dense * q * (0.72f * g + 0.28f) * smooth01(m3) * (0.46f * smooth01(m2) + 0.54f);
                const float ac = (0.07f * g + 0.045f) * clamp(sa, 0.0f, 1.0f);
                const float bc = (0.055f * g + 0.024f) * clamp(sb, 0.0f, 1.0f);
                // A full hole leaves 0.38 of young smoke and 0.06 of old smoke before the streak
                // losses, while an edge adds at most 7.5%.
                density[c] = clamp(d * (1.0f - ac) * (1.0f - bc) *
                                       (edge * (0.075f - 0.045f * g) + (1.0f - (0.32f * g + 0.62f) * hole)),
                                   0.0f, 8.0f);
                // Humidity is lost more slowly than density in a hole, at most a quarter per call,
                // and the comparison turns a negative or NaN result into 0.
                const float kept = (1.0f - hole * (0.1f * g + 0.15f) - bc - ac) * humidity[c];
                humidity[c] = kept > 0.0f ? kept : 0.0f;
            }
        }
    }
}

}  // namespace qv::simulation::smoke::flow
