/*
 * Creates the grids of a smoke domain, fills them from outside or from emitters, and makes the
 * flow divergence-free between closed walls. create sizes every grid from one voxel count, and the
 * methods walk them with one cell number, x fastest, so the grids must keep their lengths. The
 * setters check before they replace, add_emitter adds to what is there, and project corrects
 * velocity through pressure. project leaves the velocity of wall cells as it is; clearing the flow
 * across the walls is left to apply_boundary_conditions.
 */
#include "simulation/smoke/volume.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "simulation/smoke/operators.hpp"
#include "simulation/smoke/sampling.hpp"

namespace qv::simulation::smoke {

namespace {

// One NaN or infinity rejects the whole grid, and the scan ends at the first one found.
bool all_finite(const std::vector<float>& values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// NaN fails the comparison and becomes 0 too, so a deposit leaves neither a negative amount nor a
// NaN behind.
float at_least_zero(float v) { return v > 0.0f ? v : 0.0f; }

}  // namespace

Result<SmokeVolume> SmokeVolume::create(const SmokeDomainConfig& config) {
    // Comes first because the sizes below are computed from dims without further checks.
    if (auto checked = config.validate(); !checked) return unexpected(checked.error());
    const std::size_t n = config.dims[0] * config.dims[1] * config.dims[2];
    SmokeVolume volume;
    volume.density.assign(n, 0.0f);
    volume.velocity.assign(3 * n, 0.0f);
    volume.temperature.assign(n, 0.0f);
    volume.pressure.assign(n, 0.0f);
    volume.fuel.assign(n, 0.0f);
    volume.soot.assign(n, 0.0f);
    volume.humidity.assign(n, 0.0f);
    volume.particle_age.assign(n, -1.0f);
    volume.emission.assign(n, 0.0f);
    volume.dims = config.dims;
    volume.brick_size = config.brick_size;
    volume.voxel_size = config.voxel_size;
    volume.origin = config.origin;
    volume.sparse_threshold = config.sparse_threshold;
    return volume;
}

Result<void> SmokeVolume::set_density(std::vector<float> values) {
    const std::size_t n = voxel_count();
    // voxel_count() is the length of density itself, so accepting another length would change the
    // cell count under all the other grids.
    if (values.size() != n) {
        return unexpected(Error::invalid_argument("density length " + std::to_string(values.size()) +
                                                  " does not match voxel_count " + std::to_string(n)));
    }
    if (!all_finite(values)) return unexpected(Error::invalid_argument("density contains non-finite values"));
    density = std::move(values);
    // The comparison is strict: with a threshold of 0.01, a density of exactly 0.01 marks the cell
    // -1 and 0.02 marks it 0. Ages from before the call are lost.
    for (std::size_t i = 0; i < n; ++i) particle_age[i] = sparse_threshold < density[i] ? 0.0f : -1.0f;
    return {};
}

Result<void> SmokeVolume::set_velocity(std::vector<float> values) {
    const std::size_t n = voxel_count();
    if (values.size() != 3 * n) {
        return unexpected(Error::invalid_argument("velocity length " + std::to_string(values.size()) +
                                                  " does not match 3 x voxel_count " + std::to_string(n)));
    }
    if (!all_finite(values)) return unexpected(Error::invalid_argument("velocity contains non-finite values"));
    velocity = std::move(values);
    return {};
}

Result<void> SmokeVolume::add_emitter(const SmokeEmitter& emitter, float dt) {
    if (auto checked = emitter.validate(); !checked) return unexpected(checked.error());
    if (!std::isfinite(dt) || !(dt > 0.0f)) return unexpected(Error::invalid_argument("dt must be finite and > 0"));
    // With a radius of 0, a cell centre lying exactly on the emitter would compute 0 / 0 below;
    // with the floor it gets t = 0 and the full rate.
    const float r = std::max(emitter.radius, 1e-6f);
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    // The two arrays pair up by position, so adding or reordering a field means changing both, and
    // the 5 in the deposit loop. The raw pointers stay valid because nothing in the loops resizes
    // a grid.
    float* const scalars[] = {density.data(), temperature.data(), fuel.data(), soot.data(), humidity.data()};
    const float rates[] = {emitter.density_rate, emitter.temperature_rate, emitter.fuel_rate, emitter.soot_rate,
                           emitter.humidity_rate};
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        const float oz = (origin[2] + (static_cast<float>(z) + 0.5f) * voxel_size[2]) - emitter.center[2];
        for (std::size_t y = 0; y < ny; ++y) {
            const float oy = (origin[1] + (static_cast<float>(y) + 0.5f) * voxel_size[1]) - emitter.center[1];
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const float ox = (origin[0] + (static_cast<float>(x) + 0.5f) * voxel_size[0]) - emitter.center[0];
                const float d = std::sqrt(ox * ox + oy * oy + oz * oz);
                // Distance is measured to cell centres, so a small emitter lying between centres
                // deposits nothing. The negated test skips a NaN distance as well.
                if (!(d <= r)) continue;
                const float t = std::min(d / r, 1.0f);
                // Smooth falloff from 1 at the centre to 0 at the radius. For radius 2 and d = 1,
                // t is 0.5 and f is 1 - 2 * 0.25 = 0.5; with dt = 0.1, a is 0.05 and a density
                // rate of 4 adds 0.2.
                const float f = 1.0f - (3.0f - 2.0f * t) * (t * t);
                const float a = dt * f;
                for (std::size_t s = 0; s < 5; ++s) scalars[s][c] = at_least_zero(scalars[s][c] + rates[s] * a);
                emission[c] += f * emitter.emission_rate;
                particle_age[c] = 0.0f;
                for (std::size_t k = 0; k < 3; ++k) velocity[3 * c + k] += emitter.velocity[k] * a;
            }
        }
    }
    return {};
}

namespace {

// The operator the projection inverts: the divergence (central differences)
// of the pressure gradient (central differences), both scaled by the voxel
// size, on the interior cells. Pressure is 0 on the walls, and the gradient
// is not applied there: a cell next to a wall has no term for the side two
// cells out. Each axis adds its terms in a fixed order, -x, +x, -y, +y, -z,
// +z, so every build sums alike.
void apply_pressure_operator(std::span<const float> p, std::span<float> out, const Dims& dims,
                             const Float3& weights) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    const std::size_t n[3] = {nx, ny, nz};
    const std::size_t stride[3] = {1, nx, nx * ny};
    // Written as z + 1 < nz because nz - 1 would wrap for an unsigned 0. Wall cells of out are not
    // written, so the caller has to supply zeros there, as project does with q.
    for (std::size_t z = 1; z + 1 < nz; ++z) {
        for (std::size_t y = 1; y + 1 < ny; ++y) {
            for (std::size_t x = 1; x + 1 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                const std::size_t at[3] = {x, y, z};
                float acc = 0.0f;
                for (int a = 0; a < 3; ++a) {
                    // Two central differences in a row reach two cells away, and the weight is 1 /
                    // (2h)², which is 1 for h = 0.5. Direct neighbours are not coupled, so even
                    // and odd positions form separate systems.
                    const std::size_t two = 2 * stride[a];
                    // A neighbour outside the grid is replaced by p[c], which makes its term 0. At
                    // x = 1 the left one would be index -1 and drops out; at x = 2 it is wall cell
                    // 0 and is read.
                    acc += ((at[a] >= 2 ? p[c - two] : p[c]) - p[c]) * weights[a];
                    acc += ((at[a] + 2 <= n[a] - 1 ? p[c + two] : p[c]) - p[c]) * weights[a];
                }
                out[c] = acc;
            }
        }
    }
}

// Sums in cell order, one rounding per product and per addition.
float dot_in_order(std::span<const float> a, std::span<const float> b) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

void SmokeVolume::project(std::uint32_t iterations) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    // The divergence of the flow the walls let through: none across them,
    // as the boundary conditions leave it. With closed walls the cells of
    // each parity class that touch no wall balance their divergence, so
    // the pressure equation has a solution.
    std::vector<float> closed(velocity);
    {
        std::size_t c = 0;
        for (std::size_t z = 0; z < nz; ++z)
            for (std::size_t y = 0; y < ny; ++y)
                for (std::size_t x = 0; x < nx; ++x, ++c) {
                    // Only the component crossing the wall is cleared, so a cell on one x face
                    // loses vx and a corner cell loses all three. This is the copy; velocity
                    // itself stays unchanged until the final correction.
                    if (x == 0 || x == nx - 1) closed[3 * c] = 0.0f;
                    if (y == 0 || y == ny - 1) closed[3 * c + 1] = 0.0f;
                    if (z == 0 || z == nz - 1) closed[3 * c + 2] = 0.0f;
                }
    }
    const std::vector<float> divergence = sim::compute_divergence(closed, dims, voxel_size);
    std::fill(pressure.begin(), pressure.end(), 0.0f);
    const Float3 weights{1.0f / (4.0f * voxel_size[0] * voxel_size[0]), 1.0f / (4.0f * voxel_size[1] * voxel_size[1]),
                         1.0f / (4.0f * voxel_size[2] * voxel_size[2])};
    // Conjugate gradients on -L p = -div (-L is symmetric and positive
    // semi-definite on the interior), from p = 0, until the residual is kProjectionResidual
    // of the divergence or the iteration count is spent.
    const std::size_t n = pressure.size();
    std::vector<float> r(n), d(n), q(n, 0.0f);
    // From p = 0 the residual equals the right-hand side, and it also serves as the first search
    // direction.
    for (std::size_t i = 0; i < n; ++i) r[i] = -divergence[i];
    d = r;
    const float bb = dot_in_order(r, r);
    // rr is a squared norm, so the fraction is squared too: bb = 4 stops at about rr = 4e-6.
    // Without divergence both are 0, the loop is skipped and the velocity keeps its values.
    const float target = kProjectionResidual * kProjectionResidual * bb;
    float rr = bb;
    for (std::uint32_t k = 0; k < iterations && rr > target; ++k) {
        apply_pressure_operator(d, q, dims, weights);
        for (float& v : q) v = -v;
        const float dq = dot_in_order(d, q);
        // A semi-definite operator can have directions without curvature; stopping here avoids the
        // division by 0 below. NaN ends the loop too, and the pressure found so far is kept.
        if (!(dq > 0.0f)) break;
        const float alpha = rr / dq;
        for (std::size_t i = 0; i < n; ++i) {
            pressure[i] += alpha * d[i];
            r[i] -= alpha * q[i];
        }
        const float next = dot_in_order(r, r);
        const float beta = next / rr;
        // Needs the r updated above, while beta needs the old rr, which is why rr is replaced
        // last.
        for (std::size_t i = 0; i < n; ++i) d[i] = r[i] + beta * d[i];
        rr = next;
    }
    const float hx = 2.0f * voxel_size[0], hy = 2.0f * voxel_size[1], hz = 2.0f * voxel_size[2];
    const float* p = pressure.data();
    const std::size_t sy = nx, sz = nx * ny;
    for (std::size_t z = 1; z + 1 < nz; ++z) {
        for (std::size_t y = 1; y + 1 < ny; ++y) {
            for (std::size_t x = 1; x + 1 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                // Must be the same central difference the operator is built from, or the
                // correction would not cancel the divergence that was solved for.
                velocity[3 * c] -= (p[c + 1] - p[c - 1]) / hx;
                velocity[3 * c + 1] -= (p[c + sy] - p[c - sy]) / hy;
                velocity[3 * c + 2] -= (p[c + sz] - p[c - sz]) / hz;
            }
        }
    }
}

float SmokeVolume::sample_world(std::span<const float> grid, const Float3& position) const {
    Float3 index;
    // The half cell moves from cell corners to centres: with origin 0 and voxel size 2, position 5
    // gives 5 / 2 - 0.5 = 2, the centre of cell 2.
    for (int a = 0; a < 3; ++a) index[a] = (position[a] - origin[a]) / voxel_size[a] - 0.5f;
    return sampling::sample_scalar(grid, dims, index);
}

void SmokeVolume::apply_boundary_conditions(bool terrain_collision, float damping) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    const float kept = 1.0f - damping;
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        for (std::size_t y = 0; y < ny; ++y) {
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                // Along one axis a cell takes the wall factor or the next-to-wall factor, never
                // both, but x and z factors multiply: density where both walls meet keeps 0.58 *
                // 0.58 = 0.3364. The factors apply per call, with no time step, so a second call
                // drains again.
                if (x == 0 || x == nx - 1) {
                    velocity[3 * c] = 0.0f;
                    density[c] *= 0.58f;
                    temperature[c] *= 0.7f;
                } else if (x == 1 || x == nx - 2) {
                    density[c] *= 0.78f;
                    temperature[c] *= 0.86f;
                }
                // The y faces stop the flow without draining; smoke is removed at y = 0 only by
                // the terrain branch below.
                if (y == 0 || y == ny - 1) velocity[3 * c + 1] = 0.0f;
                if (z == 0 || z == nz - 1) {
                    velocity[3 * c + 2] = 0.0f;
                    density[c] *= 0.58f;
                    temperature[c] *= 0.7f;
                } else if (z == 1 || z == nz - 2) {
                    density[c] *= 0.78f;
                    temperature[c] *= 0.86f;
                }
                // Comes on top of the x and z factors: damping 0.25 keeps 0.75 of what they left.
                if (terrain_collision && y == 0) {
                    density[c] *= kept;
                    temperature[c] *= kept;
                }
            }
        }
    }
}

}  // namespace qv::simulation::smoke
