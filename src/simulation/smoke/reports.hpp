// What a smoke volume reports about itself: the memory its grids take and
// would take stored as sparse bricks, and the physical summary of its state.
#pragma once

#include <cstdint>

#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {

struct MemorySummary {
    std::uint64_t voxel_count = 0;
    std::uint64_t dense_bytes = 0;
    std::uint64_t active_bricks = 0;
    std::uint64_t total_bricks = 0;
    std::uint64_t sparse_bytes_estimate = 0;
    float utilization = 0.0f;
};

struct PhysicsSummary {
    float mass = 0.0f;           // the density values summed in index order
    float max_density = 0.0f;    // at least 0
    float divergence_l2 = 0.0f;  // root mean square over every cell
};

// Bytes per cell of the dense grids, and the bookkeeping of one brick.
inline constexpr std::uint64_t kBytesPerVoxel = 40;
inline constexpr std::uint64_t kBytesPerBrickHeader = 64;

MemorySummary memory_summary(const SmokeVolume& volume);
PhysicsSummary physics_summary(const SmokeVolume& volume);

}  // namespace qv::simulation::smoke
