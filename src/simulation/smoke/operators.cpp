/*
 * Advects and diffuses smoke quantities on a dense grid, and computes velocity divergence and
 * plain sums. Cells are stored x fastest, then y, then z, and velocity interleaves three
 * components, so component k of cell c sits at 3 * c + k. Scalar advection makes a forward
 * estimate and optionally corrects it, and both passes read unmodified inputs while writing
 * elsewhere. The spans must have the lengths that dims implies.
 */
#include "simulation/smoke/operators.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "simulation/smoke/sampling.hpp"

namespace qv::simulation::smoke::sim {

namespace {

// The value raised to at least 0; NaN becomes 0.
float at_least_zero(float v) { return v > 0.0f ? v : 0.0f; }

// The point one time step back along velocity v from cell (x, y, z).
Float3 back_trace(std::size_t x, std::size_t y, std::size_t z, const float* v, float dt, const Float3& voxel_size) {
    // Velocity times dt is a distance, and dividing by the voxel size turns it into cells:
    // velocity 2, dt 0.5 and voxel size 0.5 take x = 10 back to 8. The result may be fractional or
    // lie outside the grid.
    return {static_cast<float>(x) - (v[0] * dt) / voxel_size[0], static_cast<float>(y) - (v[1] * dt) / voxel_size[1],
            static_cast<float>(z) - (v[2] * dt) / voxel_size[2]};
}

// The forward pass of every grid: each cell takes the value one step back
// along the velocity, at least 0.
std::vector<std::vector<float>> forward_pass(std::span<const std::span<const float>> inputs,
                                             std::span<const float> velocity, const Dims& dims, float dt,
                                             const Float3& voxel_size) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    std::vector<std::vector<float>> out;
    for (const auto& input : inputs) out.emplace_back(input.size(), 0.0f);
    // Counts cells in step with the loops, which holds only while x stays the innermost loop and z
    // the outermost.
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        for (std::size_t y = 0; y < ny; ++y) {
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                // The stencil depends on the velocity and not on the grid, so one is built per
                // cell and shared by all inputs.
                const auto at_p1 = sampling::detail::stencil(dims, back_trace(x, y, z, &velocity[3 * c], dt, voxel_size));
                for (std::size_t g = 0; g < inputs.size(); ++g)
                    out[g][c] = at_least_zero(sampling::detail::blend(inputs[g].data(), at_p1, 1, 0));
            }
        }
    }
    return out;
}

// The MacCormack correction of every grid, in place of its forward result:
// the forward result traced forward again from the back-traced point shows
// the forward pass's error, half of which is taken back; the result stays
// within the input values the forward pass blended.
void mac_cormack_pass(std::span<const std::span<const float>> inputs, std::vector<std::vector<float>>& forward,
                      std::span<const float> velocity, const Dims& dims, float dt, const Float3& voxel_size) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    // Corrections go to a copy because later cells still sample the forward result around their
    // own p2; writing in place would make the outcome depend on loop order.
    std::vector<std::vector<float>> out(forward);
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        for (std::size_t y = 0; y < ny; ++y) {
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const Float3 p1 = back_trace(x, y, z, &velocity[3 * c], dt, voxel_size);
                const sampling::detail::Stencil at_p1 = sampling::detail::stencil(dims, p1);
                Float3 p2;
                for (std::size_t k = 0; k < 3; ++k) {
                    // The way forward uses the velocity found at p1, not the cell's own, so p2
                    // misses the starting cell where the flow varies.
                    const float u = sampling::detail::blend(velocity.data(), at_p1, 3, k);
                    p2[k] = p1[k] + (u * dt) / voxel_size[k];
                }
                const sampling::detail::Stencil at_p2 = sampling::detail::stencil(dims, p2);
                for (std::size_t g = 0; g < inputs.size(); ++g) {
                    const float* input = inputs[g].data();
                    const float q = sampling::detail::blend(forward[g].data(), at_p2, 1, 0);
                    // If the cell held 4, the forward pass gave 3 and the round trip gives 3.6,
                    // the result is 3 + 0.4 * 0.5 = 3.2.
                    const float corrected = forward[g][c] + (input[c] - q) * 0.5f;
                    if (std::isnan(corrected)) {
                        out[g][c] = 0.0f;
                        continue;
                    }
                    // The infinities let the first usable corner set both bounds. If every corner
                    // is NaN, the clamps end at minus infinity and the cell becomes 0.
                    float lo = std::numeric_limits<float>::infinity();
                    float hi = -std::numeric_limits<float>::infinity();
                    // A NaN value fails both comparisons and is skipped.
                    for (std::size_t corner : at_p1.corner) {
                        const float s = input[corner];
                        lo = s < lo ? s : lo;
                        hi = s > hi ? s : hi;
                    }
                    float v = corrected < lo ? lo : corrected;
                    v = v > hi ? hi : v;
                    out[g][c] = at_least_zero(v);
                }
            }
        }
    }
    forward.swap(out);
}

std::vector<std::vector<float>> advected(std::span<const std::span<const float>> inputs,
                                         std::span<const float> velocity, const Dims& dims, float dt,
                                         const Float3& voxel_size, bool mac_cormack) {
    auto out = forward_pass(inputs, velocity, dims, dt, voxel_size);
    if (mac_cormack) mac_cormack_pass(inputs, out, velocity, dims, dt, voxel_size);
    return out;
}

}  // namespace

std::vector<float> advect_scalar(std::span<const float> grid, std::span<const float> velocity, const Dims& dims,
                                 float dt, const Float3& voxel_size, bool mac_cormack) {
    const std::span<const float> inputs[] = {grid};
    return std::move(advected(inputs, velocity, dims, dt, voxel_size, mac_cormack).front());
}

void advect_scalars_in_place(std::span<std::vector<float>* const> grids, std::span<const float> velocity,
                             const Dims& dims, float dt, const Float3& voxel_size, bool mac_cormack) {
    std::vector<std::span<const float>> inputs;
    for (const auto* grid : grids) inputs.emplace_back(*grid);
    auto out = advected(inputs, velocity, dims, dt, voxel_size, mac_cormack);
    // The input spans point into these vectors, so the swap waits until every result has been
    // computed.
    for (std::size_t g = 0; g < grids.size(); ++g) grids[g]->swap(out[g]);
}

// The field carries itself, so results go to a new array while the old one is sampled. Components
// may be negative, hence no floor at 0 as for scalars.
std::vector<float> advect_velocity(std::span<const float> velocity, const Dims& dims, float dt,
                                   const Float3& voxel_size) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    std::vector<float> out(velocity.size(), 0.0f);
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        for (std::size_t y = 0; y < ny; ++y) {
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const auto at_p1 = sampling::detail::stencil(dims, back_trace(x, y, z, &velocity[3 * c], dt, voxel_size));
                for (std::size_t k = 0; k < 3; ++k) out[3 * c + k] = sampling::detail::blend(velocity.data(), at_p1, 3, k);
            }
        }
    }
    return out;
}

void diffuse_scalar_in_place(std::span<float> grid, const Dims& dims, float coefficient, float dt) {
    // Written as a negated comparison so that a NaN coefficient also leaves the grid unchanged.
    if (!(coefficient > 0.0f)) return;
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    const float a = coefficient * dt;
    // A coefficient of 0.1 with dt 0.5 gives a = 0.05 and a denominator of 1.3; an empty cell
    // among six neighbours of 1 becomes 0.3 / 1.3, about 0.23. A uniform grid keeps its value, up
    // to rounding.
    const float denominator = 6.0f * a + 1.0f;
    // Neighbours are read from this copy, so cells already updated do not influence the ones after
    // them.
    const std::vector<float> previous(grid.begin(), grid.end());
    const std::size_t sy = nx, sz = nx * ny;
    // Outer cells keep their values, as they lack a neighbour. Testing z + 1 < nz avoids the
    // unsigned wraparound of nz - 1 when nz is 0.
    for (std::size_t z = 1; z + 1 < nz; ++z) {
        for (std::size_t y = 1; y + 1 < ny; ++y) {
            for (std::size_t x = 1; x + 1 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                const float* p = previous.data();
                const float sum = p[c - 1] + p[c + 1] + p[c - sy] + p[c + sy] + p[c - sz] + p[c + sz];
                grid[c] = (sum * a + p[c]) / denominator;
            }
        }
    }
}

std::vector<float> compute_divergence(std::span<const float> velocity, const Dims& dims, const Float3& voxel_size) {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    std::vector<float> out(nx * ny * nz, 0.0f);
    // An axis shorter than 3 cells has no interior, so the divergence stays 0 everywhere, as it
    // does in the outer cells of larger grids.
    if (nx < 3 || ny < 3 || nz < 3) return out;
    const float hx = 2.0f * voxel_size[0], hy = 2.0f * voxel_size[1], hz = 2.0f * voxel_size[2];
    const std::size_t sy = nx, sz = nx * ny;
    for (std::size_t z = 1; z + 1 < nz; ++z) {
        for (std::size_t y = 1; y + 1 < ny; ++y) {
            for (std::size_t x = 1; x + 1 < nx; ++x) {
                const std::size_t c = x + nx * (y + ny * z);
                const float* v = velocity.data();
                // Central differences span two voxels: x velocities of 1 and 3 on either side with
                // voxel size 0.5 contribute (3 - 1) / 1 = 2.
                out[c] = (v[3 * (c + 1)] - v[3 * (c - 1)]) / hx + (v[3 * (c + sy) + 1] - v[3 * (c - sy) + 1]) / hy +
                         (v[3 * (c + sz) + 2] - v[3 * (c - sz) + 2]) / hz;
            }
        }
    }
    return out;
}

// Adds strictly in storage order; float addition is not associative, so regrouping the terms could
// change the last bits.
float sequential_sum(std::span<const float> grid) {
    // Negative zero is the neutral start: a grid of only -0.0 sums to -0.0, where +0.0 would turn
    // it positive. An empty grid also returns -0.0.
    float sum = -0.0f;
    for (float v : grid) sum += v;
    return sum;
}

}  // namespace qv::simulation::smoke::sim
