// The numerical operators of the smoke step, plain functions over grids in
// the volume's layout (x-fastest scalars, interleaved velocity, cell-index
// coordinates). Each visits cells z outermost, then y, then x, and sums
// neighbours in the order x-1, x+1, y-1, y+1, z-1, z+1, so a result is one
// fixed sequence of float operations. "Interior" cells are those at least
// one cell away from every face.
#pragma once

#include <span>
#include <vector>

#include "simulation/smoke/records.hpp"

namespace qv::simulation::smoke::sim {

// Semi-Lagrangian advection of a scalar grid: each cell takes the value
// back along the velocity, never below 0. With `mac_cormack`, a backward
// pass corrects the error of the forward one, the result held within the
// input values around the back-traced point.
std::vector<float> advect_scalar(std::span<const float> grid, std::span<const float> velocity, const Dims& dims,
                                 float dt, const Float3& voxel_size, bool mac_cormack);

// advect_scalar of several grids along the same velocity at once: each
// grid's result is exactly advect_scalar's, but the back-traced points and
// the cells they blend are found once for all of them. Replaces the grids.
void advect_scalars_in_place(std::span<std::vector<float>* const> grids, std::span<const float> velocity,
                             const Dims& dims, float dt, const Float3& voxel_size, bool mac_cormack);

// The velocity grid carried along itself (no clamping, no correction).
std::vector<float> advect_velocity(std::span<const float> velocity, const Dims& dims, float dt,
                                   const Float3& voxel_size);

// One Jacobi sweep of implicit diffusion on the interior; a coefficient
// <= 0 leaves the grid as it is.
void diffuse_scalar_in_place(std::span<float> grid, const Dims& dims, float coefficient, float dt);

// Central-difference divergence on the interior, 0 on the outer layer.
std::vector<float> compute_divergence(std::span<const float> velocity, const Dims& dims, const Float3& voxel_size);

// The sum of a grid in index order, in floats, from -0.0 (so that an empty
// or all -0.0 grid sums to -0.0, as adding would).
float sequential_sum(std::span<const float> grid);

}  // namespace qv::simulation::smoke::sim
