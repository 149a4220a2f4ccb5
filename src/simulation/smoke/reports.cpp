/*
 * Measures a volume without changing it. The memory report scans the cells once to find which
 * bricks hold anything, then prices those bricks at full size and compares that with the dense
 * grids. The physics report is independent of the bricks and reads density and velocity alone.
 */
#include "simulation/smoke/reports.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "simulation/smoke/operators.hpp"

namespace qv::simulation::smoke {

namespace {

// Rounds up without adding to cells first, which could wrap for a huge brick: 10 cells in bricks
// of 4 give 2 + 1 = 3. The brick size must not be zero.
std::uint64_t bricks_along(std::uint64_t cells, std::uint64_t brick) { return cells / brick + (cells % brick != 0); }

// a·b, or the largest value when the product does not fit: brick sizes are
// any sizes >= 1, so a brick's byte count can exceed 64 bits.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

}  // namespace

BrickActivity SmokeVolume::brick_activity() const {
    const std::size_t nx = dims[0], ny = dims[1], nz = dims[2];
    const std::uint64_t bx = bricks_along(nx, brick_size[0]);
    const std::uint64_t by = bricks_along(ny, brick_size[1]);
    const std::uint64_t bz = bricks_along(nz, brick_size[2]);
    BrickActivity out;
    // Never more bricks than cells: every brick holds at least one.
    out.total = bx * by * bz;
    std::vector<unsigned char> active(out.total, 0);
    const float threshold = sparse_threshold;
    const float* grids[] = {density.data(), temperature.data(), fuel.data(), soot.data(), emission.data()};
    // The flat cell index, x fastest. It advances in the loop header, so the skip for a brick
    // already active still moves it on.
    std::size_t c = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        const std::uint64_t brick_z = z / brick_size[2];
        for (std::size_t y = 0; y < ny; ++y) {
            // With bx = 3 and bricks of 4 cells a side, cell (5, 4, 0) lies in brick 5/4 + 3 ·
            // (4/4) = 4.
            const std::uint64_t brick_row = bx * (y / brick_size[1] + by * brick_z);
            for (std::size_t x = 0; x < nx; ++x, ++c) {
                const std::uint64_t brick = x / brick_size[0] + brick_row;
                if (active[brick]) continue;
                for (const float* grid : grids) {
                    // The magnitude counts, so a strongly negative value also activates a brick; a
                    // value equal to the threshold does not, nor does a NaN.
                    if (std::fabs(grid[c]) > threshold) {
                        active[brick] = 1;
                        break;
                    }
                }
            }
        }
    }
    out.active = static_cast<std::uint64_t>(std::count(active.begin(), active.end(), 1));
    out.utilization = out.total == 0 ? 0.0f : static_cast<float>(out.active) / static_cast<float>(out.total);
    return out;
}

MemorySummary memory_summary(const SmokeVolume& volume) {
    const BrickActivity bricks = volume.brick_activity();
    MemorySummary out;
    out.voxel_count = volume.voxel_count();
    out.dense_bytes = out.voxel_count * kBytesPerVoxel;
    out.active_bricks = bricks.active;
    out.total_bricks = bricks.total;
    const std::uint64_t brick_cells =
        saturating_product(saturating_product(volume.brick_size[0], volume.brick_size[1]), volume.brick_size[2]);
    // An 8 x 8 x 8 brick costs 512 · 40 + 64 = 20544 bytes. Bricks cut off by the grid's edge are
    // charged in full.
    const std::uint64_t brick_bytes = saturating_sum(saturating_product(brick_cells, kBytesPerVoxel),
                                                     kBytesPerBrickHeader);
    // The cap at the dense size also absorbs a product that saturated.
    out.sparse_bytes_estimate = std::min(out.dense_bytes, saturating_product(bricks.active, brick_bytes));
    out.utilization = bricks.utilization;
    return out;
}

PhysicsSummary physics_summary(const SmokeVolume& volume) {
    PhysicsSummary out;
    out.mass = sim::sequential_sum(volume.density);
    float largest = 0.0f;
    for (float v : volume.density) {
        if (v > largest) largest = v;
    }
    out.max_density = largest;
    const std::vector<float> divergence = sim::compute_divergence(volume.velocity, volume.dims, volume.voxel_size);
    float squares = 0.0f;
    for (float d : divergence) squares += d * d;
    // At least 1, so an empty grid gives 0 and not 0/0.
    const float count = static_cast<float>(std::max<std::size_t>(divergence.size(), 1));
    out.divergence_l2 = std::sqrt(squares / count);
    return out;
}

}  // namespace qv::simulation::smoke
