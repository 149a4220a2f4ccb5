// The hard-proxy reference of a fused scene: every splat, LiDAR point and
// the terrain inside a region replaced by opaque meshes (one mesh per kind,
// each kind with its own albedo), lit by one sun under a black sky and
// traced by the wavefront path tracer, so the soft, stochastic occluders of
// the fused render can be checked against hard ones.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/hybrid/fused_reference_desc.hpp"
#include "trace/hybrid/fused_reference_output.hpp"

namespace qv::trace::fused_reference {

// The label of the timed path-trace pass in the render certificate.
inline constexpr const char* kPathTracePass = "fused_reference.path_trace";
// The device is drained after every frame k with k mod 16 = 15.
inline constexpr std::uint32_t kFramesBetweenWaits = 16;

// Frame k's (seed_hi, seed_lo) from the request's seed.
std::pair<std::uint32_t, std::uint32_t> frame_seeds(std::uint32_t seed, std::uint32_t frame) noexcept;

// What a render did besides its output, for callers that check its pacing.
struct ReferenceRunLog {
    std::vector<std::uint32_t> waited_after_frames;  // the frames followed by a device wait
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seeds;  // per frame
};

// Renders `desc` on the device. Every resource is released on every path;
// the first failure is the result.
Result<hybrid::FusedReferenceOutput> render_fused_reference(const gpu::Device& device, const gpu::Queue& queue,
                                                    const hybrid::FusedReferenceDesc& desc, ReferenceRunLog* log = nullptr);

}  // namespace qv::trace::fused_reference
