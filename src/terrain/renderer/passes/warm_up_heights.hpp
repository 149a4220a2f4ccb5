// The heights a warm-up draw binds in place of the frame's. A software
// rasteriser compiles a program apart for a texture whose side is a power of
// two and one whose side is not, so the stand-in follows the frame's
// heightmap in that, as in its format and its single level; its size and
// contents are never read.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

// The rows and columns of the frame's heightmap.
struct HeightGridShape {
    std::uint32_t rows = 0, columns = 0;
};

// A one-level R32Float grid of at most 3 x 3 texels whose sides are powers
// of two where `shape`'s are.
Result<gpu::resources::TrackedTexture> create_warm_up_heights(const gpu::Device& device, const std::string& label,
                                                         HeightGridShape shape);

}  // namespace qv::terrain::renderer
