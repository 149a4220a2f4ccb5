// The measurement capture after a frame's command buffers were submitted:
// the frame marked submitted. Finishing and abandoning a capture are the
// renderer's interface (globe_capture.hpp).
#pragma once

namespace qv::terrain::renderer {

class TerrainScene;

// After the frame's command buffers were submitted without error: the
// pending capture's last frame, when not yet marked, is marked with the
// next ordinal. Otherwise nothing changes.
void mark_ridev_capture_submitted(TerrainScene& scene);

}  // namespace qv::terrain::renderer
