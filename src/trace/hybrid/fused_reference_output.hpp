// What the hard-proxy reference of a fused scene hands back, and the kind of
// proxy each pixel sees, told apart by the albedo every kind is given.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

// The albedo of each proxy kind; a pixel's class is the kind whose albedo
// its first hit shows.
inline constexpr std::array<float, 3> kFusedReferenceTerrainAlbedo{0.5f, 0.5f, 0.5f};
inline constexpr std::array<float, 3> kFusedReferenceSplatAlbedo{0.6f, 0.3f, 0.3f};
inline constexpr std::array<float, 3> kFusedReferenceLidarAlbedo{0.3f, 0.6f, 0.3f};

struct FusedReferenceOutput {
    std::vector<float> radiance;  // 3 per pixel, row-major, top row first
    std::vector<float> albedo;    // 3 per pixel
    std::vector<float> normal;    // 3 per pixel
    std::vector<float> depth;     // 1 per pixel, > 0 where a proxy was hit
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t terrain_triangles = 0;
    std::uint32_t splat_proxies = 0;
    std::uint32_t lidar_proxies = 0;

    // 0 nothing, 1 terrain, 2 splat, 3 LiDAR point. A pixel outside the
    // image, or one the planes hold no depth and albedo for, is refused
    // (InvalidArgument).
    Result<std::uint8_t> pixel_class(std::size_t pixel) const;
};

namespace render_fused {

// 0 for a depth not > 0 (NaN too) or a black albedo; else the kind of the
// nearest proxy albedo, ties to the earlier kind (terrain, splat, LiDAR).
std::uint8_t fused_reference_class(float depth, const std::array<float, 3>& albedo) noexcept;

}  // namespace render_fused

}  // namespace qv::trace::hybrid
