// The min-max pyramid on the GPU: the height texture (one 32-bit float per
// sample) and the min-max texture (min and max channels of every quadtree
// level of minmax_levels.hpp), both created through the tracked creators so
// they are booked against the memory budget. Shaders read them with integer
// texel loads only, so neither needs filtering.
//
// The levels share one mip level of the min-max texture instead of a mip
// chain: a tracer's invocations descend the tree independently, and
// OpenGL ES on llvmpipe returns zeros from texel loads whose mip level
// differs between neighbouring invocations. Level 0 (W0 x H0 nodes) sits at
// the origin; the coarser levels are stacked below one another in a column
// to its right, level L at x = W0 and y = the summed heights of levels 1 to
// L - 1. Texels no level covers hold (+inf, -inf), like the padding.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain_minmax {

class TerrainMinMaxPyramid {
public:
    // Heights row-major, first row north, at least 2 x 2 and all finite
    // (else a Render error). `half_precision` stores the min-max texture as
    // 16-bit floats when every |height| fits (<= 65504), else as 32-bit
    // floats like the heights.
    static Result<TerrainMinMaxPyramid> from_heightfield_with_precision(const gpu::Device& device,
                                                                        const gpu::Queue& queue,
                                                                        std::span<const float> heights,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        bool half_precision);

    const resources::TrackedTexture& height_texture() const noexcept { return heights_; }
    const resources::TrackedTexture& minmax_texture() const noexcept { return min_max_; }
    std::uint32_t level_count() const noexcept { return level_count_; }

private:
    TerrainMinMaxPyramid(resources::TrackedTexture heights, resources::TrackedTexture min_max,
                         std::uint32_t level_count)
        : heights_(std::move(heights)), min_max_(std::move(min_max)), level_count_(level_count) {}

    resources::TrackedTexture heights_;
    resources::TrackedTexture min_max_;
    std::uint32_t level_count_;
};

}  // namespace qv::terrain_minmax
