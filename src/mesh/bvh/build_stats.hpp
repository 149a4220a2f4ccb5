// The statistics both builders report with their tree.
#pragma once

#include <chrono>
#include <cstdint>

#include "mesh/bvh/types.hpp"

namespace qv::mesh::bvh {

// Splits stop below this depth: the recursion, and so the stack it uses,
// stays bounded whatever the input.
inline constexpr std::uint32_t kMaxSplitDepth = 64;

using BuildClock = std::chrono::steady_clock;

// Fills the counts, memory and time of `stats` once the tree is complete;
// leaf count and maximum depth were gathered during the build.
void finish_build_stats(BvhBuildStats& stats, BuildClock::time_point started, std::uint32_t triangle_count,
                        std::uint32_t node_count, std::uint32_t node_bytes);

}  // namespace qv::mesh::bvh
