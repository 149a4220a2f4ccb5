// What the measurement capture checks of the renderer's f32 camera before it
// trusts a two-frame probe 2 mm apart: that f32 rounding of the camera stays
// well below half the probe step, and that the camera the renderer really
// used maps back to the ECEF camera the probe asked for within that rounding.
// Also the row pitches of the capture's image readbacks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::terrain::globe_scene {

// The bound, in metres, that f32 rounding of the camera's target, eye and
// radius (local metres) can move it.
Result<double, std::string> render_camera_quantization_bound(const std::array<float, 3>& target,
                                                            const std::array<float, 3>& eye, float radius);

// The f32 eye mapped to ECEF (local_to_ecef column-major 3x3, then the
// anchor) must lie within `bound` of the requested camera.
Result<void, std::string> check_render_camera_ecef(const std::array<float, 3>& eye,
                                                   const std::array<double, 9>& local_to_ecef,
                                                   const std::array<double, 3>& anchor_ecef,
                                                   const std::array<double, 3>& camera_ecef, double bound);

// Bytes per row of the depth (4 bytes a texel) and coverage (1 byte a texel)
// readbacks: copies want rows in multiples of 256 bytes.
constexpr std::uint32_t depth_readback_row_pitch(std::uint32_t width) noexcept {
    return (4u * width + 255u) / 256u * 256u;
}
constexpr std::uint32_t coverage_readback_row_pitch(std::uint32_t width) noexcept {
    return (width + 255u) / 256u * 256u;
}

}  // namespace qv::terrain::globe_scene
