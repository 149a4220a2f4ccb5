// The globe descent's measurement capture as its driver reads it: the
// request the probe sets on the scene before the frames it wants captured,
// the frames captured so far, the ring gate of its waypoint renders, the
// capture finished into its two frames and the physical probe's evidence
// (terrain/globe_capture), and the capture abandoned.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "terrain/globe_capture/capture_readback.hpp"
#include "terrain/globe_capture/capture_state.hpp"
#include "terrain/globe_capture/probe_evidence.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

using globe_capture::map_ridev_readback;
using globe_capture::measure_ridev_probe;
using globe_capture::read_exact_selection;
using globe_capture::read_ridev_projection;
using globe_capture::RidevCaptureRequest;
using globe_capture::RidevFinishedCapture;
using globe_capture::RidevFrameCapture;
using globe_capture::RidevPendingCapture;

// The scene's capture request: while one is set, the next frame the scene
// renders is captured. Setting one replaces a request no frame took yet.
bool ridev_capture_requested(const TerrainScene& scene) noexcept;
void request_ridev_capture(TerrainScene& scene, const RidevCaptureRequest& request);
void cancel_ridev_capture_request(TerrainScene& scene) noexcept;
// The frames captured since the request, until the capture is finished or
// abandoned.
const std::optional<RidevPendingCapture>& ridev_pending_capture(const TerrainScene& scene) noexcept;
// Set for one waypoint render: at 0 or below (a camera on the ground) no
// clipmap ring counts as ready, so that every ring draws from the ground
// overview rather than half-streamed tiles (none: the rings' own readiness).
std::optional<float> ridev_ring_gate(const TerrainScene& scene) noexcept;
void set_ridev_ring_gate(TerrainScene& scene, std::optional<float> gate) noexcept;

// Takes the scene's pending capture and checks it holds the two submitted
// frames of one reanchoring probe with no GPU error between, then reads
// both frames' projections and selections and checks that both selected
// the same vertices with the same identities.
Result<RidevFinishedCapture> finish_ridev_capture(TerrainScene& scene);

// Drops the request and any pending capture, once the device is idle,
// closing the capture's error scopes without reading them.
void abort_ridev_capture(TerrainScene& scene);

}  // namespace qv::terrain::renderer
