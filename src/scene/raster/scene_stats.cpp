/*
 * Adds up the estimated bytes of the render targets and the terrain mesh in 64-bit arithmetic.
 */
#include "scene/raster/scene_stats.hpp"

#include "scene/raster/scene_grid.hpp"

namespace qv::scene {

std::uint64_t memory_estimate_bytes(const MemoryInputs& in) noexcept {
    const std::uint64_t pixels = static_cast<std::uint64_t>(in.width) * in.height;
    std::uint64_t bytes = 4 * pixels + 8 * pixels;
    // At 4 samples this adds 48 bytes a pixel to the 12 already counted; a single-sample scene has
    // no such copies.
    if (in.sample_count >= 2) bytes += (4 + 8) * pixels * in.sample_count;
    if (in.depth_target) bytes += 4 * pixels * in.sample_count;
    bytes += 8ull * in.ao_width * in.ao_height;
    bytes += scene_grid_vertex_bytes(in.grid) + scene_grid_index_bytes(in.grid);
    return bytes;
}

double bytes_to_mib(std::uint64_t bytes) noexcept { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace qv::scene
