// The byte layouts the fused kernel reads, computed on the host: the
// top-level tree over pages and terrain tiles, the sizes of the fused
// buffers, and the two uniform records. The GPU half uploads them as they
// are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "points/splat/bvh.hpp"
#include "points/splat/fused_scene.hpp"

namespace qv::points::splat {

// Kind tags of top-level leaves, in bits 28 to 30 of `b`.
enum class TopLevelKind : std::uint32_t { SplatPage = 1, PointPage = 2, TerrainTile = 3 };

// Pages first (point pages widened by the LiDAR radius so that sphelets on
// their border are found), then the terrain tiles with ids from 0; one item
// per leaf, whose `a` is the item's id.
std::vector<FusionNode> top_level_nodes(const FusedScene& scene, std::span<const Aabb> terrain_tiles);

// Byte sizes, in 64 bits.
struct FusedBufferSizes {
    std::uint32_t first_slot_node = 1;  // max(T, 1)
    std::uint32_t slot_nodes = 1;       // node budget of one page tree
    std::uint64_t bvh = 0;
    std::uint64_t page_table = 0;  // the readback buffer has the same size
    std::uint64_t splat_records = 0;
    std::uint64_t inverse_covariances = 0;
    std::uint64_t point_records = 0;

    // What the residency pool costs: everything but the two uniform records.
    std::uint64_t pool_bytes() const noexcept {
        return bvh + 2 * page_table + splat_records + inverse_covariances + point_records;
    }
};

FusedBufferSizes fused_buffer_sizes(std::uint32_t top_level_nodes, std::uint32_t pages, const FusionParams& params);

inline constexpr std::size_t kFusionUniformBytes = 112;
inline constexpr std::size_t kVolumetricParamBytes = 96;

std::array<std::byte, kFusionUniformBytes> fusion_uniform_bytes(const FusionParams& params,
                                                                std::uint32_t top_level_nodes, std::uint32_t pages,
                                                                bool has_terrain);
std::array<std::byte, kVolumetricParamBytes> volumetric_param_bytes(const FusionParams& params);

}  // namespace qv::points::splat
