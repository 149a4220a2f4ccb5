// The finishing passes run once over images held on the host, through the
// same pipelines and shaders the terrain frame uses: the colour goes up as
// a half-float RGBA texture (and the depth, for the blur, through a depth
// texture), the pass draws into a half-float target and the result comes
// back as floats. This is how the shaders are compared with reference
// implementations of their formulas.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/post/dof_settings.hpp"
#include "viewer/post/lens_settings.hpp"

namespace qv::viewer::post {

// Rows top first, four floats a pixel.
struct HostImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgba;
};

// The largest side these runs accept.
inline constexpr std::uint32_t kMaxHostImageSide = 4096;

// One blur direction over `color` whose depth-buffer values (0 at the near
// plane, 1 at the far one) are `depth`, one a pixel.
Result<HostImage> run_dof_direction_on_image(const gpu::Device& device, const gpu::Queue& queue,
                                             const HostImage& color, std::span<const float> depth,
                                             const DofPassUniforms& uniforms);

Result<HostImage> run_lens_on_image(const gpu::Device& device, const gpu::Queue& queue, const HostImage& color,
                                    const LensValues& lens);

// `accumulation` holds the sum of `sample_count` sub-frames.
Result<HostImage> run_motion_blur_resolve_on_image(const gpu::Device& device, const gpu::Queue& queue,
                                                   const HostImage& accumulation, std::uint32_t sample_count);

}  // namespace qv::viewer::post
