// The 256 x 1 r32float texture "terrain.height_curve_lut" from which the
// terrain shaders load the height curve (nearest texel, no filtering).
#pragma once

#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::params {

struct HeightCurveTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// Creates the texture (TEXTURE_BINDING and COPY_DST, one level, one sample)
// and writes the 256 values as its one row. Any other number of values is
// refused ("height_curve_lut must have length 256") before anything is made.
Result<HeightCurveTexture> upload_height_curve_lut(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const float> values);

}  // namespace qv::terrain::params
