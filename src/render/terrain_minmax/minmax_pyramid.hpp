// The min-max pyramid on the GPU: the height texture (one 32-bit float per
// sample) and the min-max texture (min and max channels of every quadtree
// level of minmax_levels.hpp), both created through the tracked creators so
// they are booked against the memory budget. Shaders read them with integer
// texel loads only, so neither needs filtering.
//
// Two layouts of the min-max texture. The path tracer's pyramid
// (from_heightfield_with_precision) keeps level L in mip L, as its kernel
// addresses nodes by level. The viewshed's (from_heightfield_packed) shares
// one mip level instead of a mip chain: a tracer's invocations descend the tree independently, and
// OpenGL ES on llvmpipe returns zeros from texel loads whose mip level
// differs between neighbouring invocations. Level 0 (W0 x H0 nodes) sits at
// the origin; the coarser levels are stacked below one another in a column
// to its right, level L at x = W0 and y = the summed heights of levels 1 to
// L - 1. Texels no level covers hold (+inf, -inf), like the padding.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/terrain_minmax/terrain_heightfield.hpp"

namespace qv::render::terrain_minmax {

class TerrainMinMaxPyramid {
public:
    // Heights row-major, first row north. The height texture
    // "hybrid-pt-terrain-height" (R32Float) and the min-max texture
    // "hybrid-pt-terrain-minmax" with one mip per level of
    // render::terrain_minmax::build_minmax_mips (whose refusals come back
    // unchanged). `half_precision` stores the min-max texture as Rg16Float
    // with every bound widened outward when every |height| fits (<= 65504),
    // else as Rg32Float.
    static Result<TerrainMinMaxPyramid> from_heightfield_with_precision(const gpu::Device& device,
                                                                        const gpu::Queue& queue,
                                                                        std::span<const float> heights,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        bool half_precision);

    // The viewshed's layout: every level packed into one mip
    // (minmax_levels.hpp pack_levels), Rg32Float, refusals of
    // build_minmax_levels (Render).
    static Result<TerrainMinMaxPyramid> from_heightfield_packed(const gpu::Device& device, const gpu::Queue& queue,
                                                                std::span<const float> heights, std::uint32_t width,
                                                                std::uint32_t height);

    const gpu::resources::TrackedTexture& height_texture() const noexcept { return heights_; }
    const gpu::resources::TrackedTexture& minmax_texture() const noexcept { return min_max_; }
    std::uint32_t level_count() const noexcept { return level_count_; }
    std::uint32_t mip_count() const noexcept { return level_count_; }
    // The CPU copy of every level (the mip-chain layout only; empty when packed).
    const render::terrain_minmax::MinMaxMips& mips() const noexcept { return mips_; }
    std::uint64_t gpu_bytes() const noexcept { return gpu_bytes_; }
    std::uint64_t minmax_bytes() const noexcept { return minmax_bytes_; }
    std::pair<std::uint32_t, std::uint32_t> cells() const noexcept { return {width_ - 1, height_ - 1}; }
    float min_height() const noexcept { return min_height_; }
    float max_height() const noexcept { return max_height_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    bool half_precision() const noexcept { return half_precision_; }

private:
    TerrainMinMaxPyramid(gpu::resources::TrackedTexture heights, gpu::resources::TrackedTexture min_max,
                         std::uint32_t level_count)
        : heights_(std::move(heights)), min_max_(std::move(min_max)), level_count_(level_count) {}

    gpu::resources::TrackedTexture heights_;
    gpu::resources::TrackedTexture min_max_;
    std::uint32_t level_count_;
    render::terrain_minmax::MinMaxMips mips_;
    std::uint64_t gpu_bytes_ = 0;
    std::uint64_t minmax_bytes_ = 0;
    float min_height_ = 0.0f;
    float max_height_ = 0.0f;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool half_precision_ = false;
};

}  // namespace qv::render::terrain_minmax
