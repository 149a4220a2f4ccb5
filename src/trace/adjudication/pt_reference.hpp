// The path-traced side of the adjudication: the reference scene rendered by
// the wavefront path tracer, one frame per sample, accumulated on the GPU,
// read back once and divided by the sample count. It refuses to return an
// image unless every frame bounced at least once and ran its spatial
// reuse pass, since the comparison is about multi-bounce, reused transport.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/adjudication/reference_scene.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::trace::adjudication {

// Frame i's (seed_hi, seed_lo), from the scene's base seeds through the
// 32-bit mixer.
std::pair<std::uint32_t, std::uint32_t> adjudication_frame_seeds(std::uint32_t frame,
                                                                 const adjudication::reference_scene::ReferenceSceneDesc& desc);

struct PtReference {
    // width x height pixels of RGBA, row-major from the top: the mean
    // radiance, alpha exactly 1.
    std::vector<float> rgba;
    // The frames after which the device was drained (every 64th).
    std::vector<std::uint32_t> drained_after_frames;
    // ReSTIR passes the scheduler ran: spatial reuse once a frame, never
    // temporal reuse (each frame's reservoirs stand on their own samples).
    std::uint32_t spatial_dispatches = 0;
    std::uint32_t temporal_dispatches = 0;
};

// What a width x height reference needs before anything is made: its
// accumulation's readback within the budget (Budget) and the scheduler's
// image checks (InvalidArgument). render_pt_reference makes them too.
Result<void> check_pt_reference_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

// width, height and spp are non-zero (the caller checks). The timer, when
// given, times frame 0's first bounce as "adjudication.path_trace".
Result<PtReference> render_pt_reference(const gpu::Device& device, const gpu::Queue& queue,
                                        const adjudication::reference_scene::ReferenceSceneDesc& desc, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t spp, repro::timing::OneShotTiming* timing);

}  // namespace qv::trace::adjudication
