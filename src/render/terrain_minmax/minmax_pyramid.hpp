// The min-max pyramid on the GPU: the height texture (one 32-bit float per
// sample) and the min-max texture (min and max channels, one mip level per
// quadtree level of minmax_levels.hpp), both created through the tracked
// creators so they are booked against the memory budget. Shaders read them
// with integer texel loads only, so neither needs filtering.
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
    std::uint32_t level_count() const noexcept { return min_max_.mip_level_count(); }

private:
    TerrainMinMaxPyramid(resources::TrackedTexture heights, resources::TrackedTexture min_max)
        : heights_(std::move(heights)), min_max_(std::move(min_max)) {}

    resources::TrackedTexture heights_;
    resources::TrackedTexture min_max_;
};

}  // namespace qv::terrain_minmax
