// The figures a height streaming runtime reports after every step, in the
// order the Python dictionary lists them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::terrain::height_streaming {

struct HeightStreamingStats {
    std::array<float, 2> center{0.0f, 0.0f};
    std::size_t pending_ring_tiles = 0;
    std::size_t loaded_ring_tiles = 0;
    std::size_t resident_fine_tiles = 0;
    std::size_t resident_ancestor_tiles = 0;
    std::size_t total_tiles = 0;
    std::uint64_t tiles_requested = 0;
    std::uint64_t tiles_uploaded = 0;
    std::uint64_t coarse_prefilled = 0;
    std::size_t resident_height_bytes = 0;
    std::uint64_t gpu_visible_current_bytes = 0;
    std::uint64_t gpu_visible_high_water_bytes = 0;
    std::uint64_t ancestor_fallbacks = 0;
    bool converged = false;
    std::size_t loader_pending = 0;
    std::uint64_t loader_completed = 0;
    std::uint64_t bounded_steps = 0;
    std::uint32_t effective_target_lod = 0;
    bool coarse_prefill_enabled = false;
    std::size_t required_leaf_tiles = 0;
    std::uint64_t page_table_updates = 0;
};

}  // namespace qv::terrain::height_streaming
