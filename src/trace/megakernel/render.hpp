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
#include "gpu/webgpu/handles.hpp"
#include "trace/megakernel/dispatch_resources.hpp"
#include "trace/megakernel/sphere_records.hpp"

namespace qv::trace::megakernel {

// The camera record the binding writes: the image size twice (frame and
// full), the camera, `seed` into seed_hi; no AOVs, frame 0.
trace::hybrid::FrameUniforms camera_uniforms(std::uint32_t width, std::uint32_t height, const trace::hybrid::Float3& origin,
                                      const trace::hybrid::CameraBasis& basis, float fov_y, float aspect, float exposure,
                                      std::uint32_t seed);

// Records the pass "pt-cpass" of the bundle into `encoder`: the pipeline,
// groups 0 to 4 and ceil(width / 8) x ceil(height / 8) workgroups. A
// pipeline the device refused is a Render error naming it.
Result<void> encode_dispatch(const gpu::CommandEncoder& encoder, const DispatchResources& resources,
                             std::uint32_t width, std::uint32_t height);

// Errors of the context, of any creation (the memory budget included) and
// of the dispatch and the readback pass unchanged.
Result<std::vector<std::uint8_t>> render_spheres(const trace::hybrid::FrameUniforms& uniforms,
                                                 std::span<const SphereMat> spheres);

}  // namespace qv::trace::megakernel
