#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "simulation/smoke/operators.hpp"
#include "simulation/smoke/sampling.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {
namespace {

std::size_t cell(const Dims& d, std::size_t x, std::size_t y, std::size_t z) { return x + d[0] * (y + d[1] * z); }

std::vector<float> random_grid(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(lo, hi);
    std::vector<float> out(n);
    for (float& v : out) v = value(rng);
    return out;
}

SmokeVolume volume_of(const Dims& dims) {
    SmokeDomainConfig config;
    config.dims = dims;
    return SmokeVolume::create(config).value();
}

TEST(SmokeSamplingTest, ClampsOutsidePointsAndReadsCellValuesAtIntegers) {
    const Dims dims{4, 4, 4};
    const auto grid = random_grid(64, -1.0f, 1.0f, 1);
    EXPECT_EQ(sampling::sample_scalar(grid, dims, {-3.0f, 0.5f, 100.0f}),
              sampling::sample_scalar(grid, dims, {0.0f, 0.5f, 3.0f}));
    EXPECT_EQ(sampling::sample_scalar(grid, dims, {2.0f, 1.0f, 3.0f}), grid[cell(dims, 2, 1, 3)]);
    EXPECT_TRUE(std::isnan(sampling::sample_scalar(grid, dims, {NAN, 1.0f, 1.0f})));
    std::vector<float> velocity(192, 0.0f);
    velocity[3 * cell(dims, 3, 3, 3) + 2] = 7.0f;
    EXPECT_EQ(sampling::sample_vector_component(velocity, dims, {9.0f, 9.0f, 9.0f}, 2), 7.0f);
    EXPECT_EQ(sampling::sample_vector_component(velocity, dims, {9.0f, 9.0f, 9.0f}, 1), 0.0f);
}

TEST(SmokeAdvectionTest, ZeroVelocityKeepsTheGridWithNegativesRaisedToZero) {
    const Dims dims{5, 4, 3};
    const auto grid = random_grid(60, -1.0f, 1.0f, 2);
    const std::vector<float> still(180, 0.0f);
    for (bool mac : {false, true}) {
        const auto out = sim::advect_scalar(grid, still, dims, 0.5f, {1.0f, 1.0f, 1.0f}, mac);
        for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(out[i], std::max(grid[i], 0.0f)) << i << mac;
    }
}

TEST(SmokeAdvectionTest, UniformVelocityShiftsOneCellTowardsPlusXRepeatingTheFirstLayer) {
    const Dims dims{6, 3, 3};
    const auto grid = random_grid(54, 0.0f, 1.0f, 3);
    std::vector<float> velocity(162, 0.0f);
    for (std::size_t i = 0; i < 54; ++i) velocity[3 * i] = 1.0f;
    const auto out = sim::advect_scalar(grid, velocity, dims, 1.0f, {1.0f, 1.0f, 1.0f}, false);
    for (std::size_t z = 0; z < 3; ++z) {
        for (std::size_t y = 0; y < 3; ++y) {
            EXPECT_EQ(out[cell(dims, 0, y, z)], grid[cell(dims, 0, y, z)]);
            for (std::size_t x = 1; x < 6; ++x) EXPECT_EQ(out[cell(dims, x, y, z)], grid[cell(dims, x - 1, y, z)]);
        }
    }
}

TEST(SmokeAdvectionTest, MacCormackStaysWithinTheEightCellsAroundTheBackTracedPoint) {
    const Dims dims{7, 6, 5};
    const std::size_t n = 210;
    const Float3 voxel{1.0f, 0.5f, 2.0f};
    for (unsigned seed = 0; seed < 5; ++seed) {
        const auto grid = random_grid(n, -0.5f, 2.0f, 10 + seed);
        const auto velocity = random_grid(3 * n, -3.0f, 3.0f, 20 + seed);
        const float dt = 0.7f;
        const auto out = sim::advect_scalar(grid, velocity, dims, dt, voxel, true);
        std::size_t c = 0;
        for (std::size_t z = 0; z < 5; ++z) {
            for (std::size_t y = 0; y < 6; ++y) {
                for (std::size_t x = 0; x < 7; ++x, ++c) {
                    const Float3 p{static_cast<float>(x) - (velocity[3 * c] * dt) / voxel[0],
                                   static_cast<float>(y) - (velocity[3 * c + 1] * dt) / voxel[1],
                                   static_cast<float>(z) - (velocity[3 * c + 2] * dt) / voxel[2]};
                    const auto sx = sampling::detail::axis_span(p[0], 7);
                    const auto sy = sampling::detail::axis_span(p[1], 6);
                    const auto sz = sampling::detail::axis_span(p[2], 5);
                    float lo = INFINITY, hi = -INFINITY;
                    for (std::size_t iz : {sz.i0, sz.i1}) {
                        for (std::size_t iy : {sy.i0, sy.i1}) {
                            for (std::size_t ix : {sx.i0, sx.i1}) {
                                lo = std::min(lo, grid[cell(dims, ix, iy, iz)]);
                                hi = std::max(hi, grid[cell(dims, ix, iy, iz)]);
                            }
                        }
                    }
                    EXPECT_GE(out[c], std::max(lo, 0.0f));
                    EXPECT_LE(out[c], std::max(hi, 0.0f));
                }
            }
        }
    }
}

TEST(SmokeDiffusionTest, ZeroChangesNothingAndAUniformGridStaysUniform) {
    const Dims dims{5, 5, 5};
    auto grid = random_grid(125, 0.0f, 1.0f, 4);
    const auto before = grid;
    sim::diffuse_scalar_in_place(grid, dims, 0.0f, 1.0f);
    EXPECT_EQ(grid, before);
    sim::diffuse_scalar_in_place(grid, dims, 2.0f, 1.0f);
    for (std::size_t z = 0; z < 5; ++z) {
        for (std::size_t y = 0; y < 5; ++y) {
            for (std::size_t x = 0; x < 5; ++x) {
                const bool outer = x == 0 || y == 0 || z == 0 || x == 4 || y == 4 || z == 4;
                if (outer) { EXPECT_EQ(grid[cell(dims, x, y, z)], before[cell(dims, x, y, z)]); }
            }
        }
    }
    std::vector<float> uniform(125, 0.75f);
    sim::diffuse_scalar_in_place(uniform, dims, 3.0f, 0.5f);
    for (float v : uniform) EXPECT_EQ(v, 0.75f);
}

TEST(SmokeProjectionTest, ATwoCellGridKeepsItsVelocityAndZeroPressure) {
    auto volume = volume_of({2, 2, 2});
    volume.velocity = random_grid(24, -1.0f, 1.0f, 5);
    const auto before = volume.velocity;
    volume.pressure.assign(8, 3.0f);
    for (float d : sim::compute_divergence(volume.velocity, volume.dims, volume.voxel_size)) EXPECT_EQ(d, 0.0f);
    volume.project(5);
    EXPECT_EQ(volume.velocity, before);
    for (float p : volume.pressure) EXPECT_EQ(p, 0.0f);
}

// The walls are closed (the boundary conditions leave no flow across them),
// so a field free of divergence there is a circulation: the curl of a
// stream function that is 0 on the walls, in the same central differences.
TEST(SmokeProjectionTest, ADivergenceFreeCirculationIsUnchanged) {
    auto volume = volume_of({7, 6, 4});
    const auto psi = [](std::size_t x, std::size_t y) {
        if (x == 0 || y == 0 || x >= 6 || y >= 5) return 0.0f;
        return static_cast<float>((x * 7 + y * 3) % 5) - 2.0f;
    };
    for (std::size_t z = 0; z < 4; ++z)
        for (std::size_t y = 0; y < 6; ++y)
            for (std::size_t x = 0; x < 7; ++x) {
                const std::size_t c = cell(volume.dims, x, y, z);
                const float up = y + 1 < 6 ? psi(x, y + 1) : 0.0f, down = y > 0 ? psi(x, y - 1) : 0.0f;
                const float right = x + 1 < 7 ? psi(x + 1, y) : 0.0f, left = x > 0 ? psi(x - 1, y) : 0.0f;
                volume.velocity[3 * c] = 0.5f * (up - down);
                volume.velocity[3 * c + 1] = -0.5f * (right - left);
            }
    for (float d : sim::compute_divergence(volume.velocity, volume.dims, volume.voxel_size)) EXPECT_EQ(d, 0.0f);
    const auto before = volume.velocity;
    volume.project(20);
    EXPECT_EQ(volume.velocity, before);
    for (float p : volume.pressure) EXPECT_EQ(p, 0.0f);
}

// Pressure is 0 on the walls and the outer layer keeps its velocity, so the
// cells next to the walls keep some divergence; deeper in it goes away.
TEST(SmokeProjectionTest, ProjectionRemovesTheDivergenceAwayFromTheWalls) {
    const std::size_t n = 16;
    auto volume = volume_of({n, n, n});
    for (std::size_t z = 0; z < n; ++z) {
        for (std::size_t y = 0; y < n; ++y) {
            for (std::size_t x = 0; x < n; ++x) {
                const std::size_t c = cell(volume.dims, x, y, z);
                volume.velocity[3 * c] = std::sin(0.3f * static_cast<float>(x));
                volume.velocity[3 * c + 1] = std::sin(0.25f * static_cast<float>(y + z));
            }
        }
    }
    const auto deep_l2 = [&](const std::vector<float>& d) {
        double s = 0;
        for (std::size_t z = 3; z + 3 < n; ++z)
            for (std::size_t y = 3; y + 3 < n; ++y)
                for (std::size_t x = 3; x + 3 < n; ++x) s += double(d[cell(volume.dims, x, y, z)]) * d[cell(volume.dims, x, y, z)];
        return s;
    };
    const double before = deep_l2(sim::compute_divergence(volume.velocity, volume.dims, volume.voxel_size));
    volume.project(200);
    EXPECT_LT(deep_l2(sim::compute_divergence(volume.velocity, volume.dims, volume.voxel_size)), 1e-3 * before);
}

TEST(SmokeBoundaryTest, NoFlowThroughAnyFaceAndTheFloorEmptiedWithFullDamping) {
    for (const Dims dims : {Dims{5, 4, 6}, Dims{2, 3, 3}, Dims{3, 2, 2}}) {
        auto volume = volume_of(dims);
        const std::size_t n = volume.voxel_count();
        volume.velocity = random_grid(3 * n, 0.5f, 1.0f, 7);
        volume.density = random_grid(n, 0.5f, 1.0f, 8);
        volume.temperature = random_grid(n, 0.5f, 1.0f, 9);
        volume.fuel = volume.density;
        volume.apply_boundary_conditions(true, 1.0f);
        for (std::size_t z = 0; z < dims[2]; ++z) {
            for (std::size_t y = 0; y < dims[1]; ++y) {
                for (std::size_t x = 0; x < dims[0]; ++x) {
                    const std::size_t c = cell(dims, x, y, z);
                    if (x == 0 || x == dims[0] - 1) { EXPECT_EQ(volume.velocity[3 * c], 0.0f); }
                    if (y == 0 || y == dims[1] - 1) { EXPECT_EQ(volume.velocity[3 * c + 1], 0.0f); }
                    if (z == 0 || z == dims[2] - 1) { EXPECT_EQ(volume.velocity[3 * c + 2], 0.0f); }
                    if (y == 0) {
                        EXPECT_EQ(volume.density[c], 0.0f);
                        EXPECT_EQ(volume.temperature[c], 0.0f);
                    }
                    EXPECT_GT(volume.fuel[c], 0.0f);  // fuel is not a wall's business
                }
            }
        }
    }
}

TEST(SmokeBoundaryTest, WallFactorsMultiplyWhereWallsMeet) {
    auto volume = volume_of({3, 3, 3});
    volume.density.assign(27, 1.0f);
    volume.apply_boundary_conditions(false, 0.0f);
    EXPECT_EQ(volume.density[cell(volume.dims, 0, 1, 0)], 0.58f * 0.58f);
    EXPECT_EQ(volume.density[cell(volume.dims, 1, 1, 0)], 0.78f * 0.58f);
    EXPECT_EQ(volume.density[cell(volume.dims, 1, 1, 1)], 0.78f * 0.78f);
    EXPECT_EQ(volume.density[cell(volume.dims, 1, 0, 1)], 0.78f * 0.78f);  // no damping on the floor itself
}

}  // namespace
}  // namespace qv::simulation::smoke
