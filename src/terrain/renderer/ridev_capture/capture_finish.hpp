// The measurement capture after its frames were encoded: marking a frame
// submitted, reading the capture's buffers back, finishing two frames into
// what the probe measures, and abandoning a capture.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"
#include "terrain/renderer/ridev_capture/state/ridev_capture_state.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// After the frame's command buffers were submitted without error: the
// pending capture's last frame, when not yet marked, is marked with the
// next ordinal. Otherwise nothing changes.
void mark_ridev_capture_submitted(TerrainScene& scene);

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

// Takes the scene's pending capture and checks it holds the two submitted
// frames of one reanchoring probe with no GPU error between, then reads
// both frames' projections and selections and checks that both selected
// the same vertices with the same identities.
Result<RidevFinishedCapture> finish_ridev_capture(TerrainScene& scene);

// Drops the request and any pending capture, once the device is idle,
// closing the capture's error scopes without reading them.
void abort_ridev_capture(TerrainScene& scene);

}  // namespace qv::terrain::renderer
