// Reading a captured frame of the measurement capture back from the GPU:
// its buffers mapped once the device is idle, its projection samples and
// exact selection decoded, and two frames finished into what the physical
// probe measures.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/globe_capture/capture_state.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"

namespace qv::terrain::globe_capture {

// The whole buffer, mapped once the device is idle, copied out and unmapped.
Result<std::vector<std::uint8_t>> map_ridev_readback(const gpu::Device& device,
                                                     const gpu::resources::TrackedBuffer& buffer);

// One sample per submitted vertex: "RIDEV projection readback length
// mismatch" when the readback does not hold exactly that many.
Result<std::vector<terrain::globe_scene::ProjectionSample>> read_ridev_projection(const gpu::Device& device,
                                                                                 const RidevFrameCapture& frame);

// The frame's selected draws in canonical order.
Result<std::vector<terrain::globe_scene::SelectedDraw>> read_exact_selection(const gpu::Device& device,
                                                                            const RidevFrameCapture& frame);

// Two frames finished: both frames, their projections and selections, and
// the vertex set both selections reached.
struct RidevFinishedCapture {
    RidevFrameCapture a;
    RidevFrameCapture b;
    std::vector<terrain::globe_scene::ProjectionSample> projection_a, projection_b;
    std::vector<terrain::globe_scene::SelectedDraw> selection_a, selection_b;
    terrain::globe_scene::SelectedVertexSet selected;
};

}  // namespace qv::terrain::globe_capture
