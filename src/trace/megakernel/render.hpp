// One render of the megakernel: the dispatch resources, one dispatch of
// ceil(width / 8) x ceil(height / 8) workgroups, and the output texture
// read back as tight 8-bit RGBA rows, top row first (alpha 255). The call
// blocks until the device is done and keeps nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/megakernel/sphere_records.hpp"

namespace qv::megakernel {

// The camera record the binding writes: the image size twice (frame and
// full), the camera, `seed` into seed_hi; no AOVs, frame 0.
hybrid::FrameUniforms camera_uniforms(std::uint32_t width, std::uint32_t height, const hybrid::Float3& origin,
                                      const hybrid::CameraBasis& basis, float fov_y, float aspect, float exposure,
                                      std::uint32_t seed);

// Errors of the context, of any creation (the memory budget included) and
// of the readback pass unchanged; a pipeline the device refused is a Render
// error naming it.
Result<std::vector<std::uint8_t>> render_spheres(const hybrid::FrameUniforms& uniforms,
                                                 std::span<const SphereMat> spheres);

}  // namespace qv::megakernel
