// What the physical probe measures of its two finished frames: vertex
// jitter between them, then the level seams of the second frame paired and
// checked for cracks in its depth and coverage readbacks.
#pragma once

#include <filesystem>

#include "foundation/core/error.hpp"
#include "terrain/globe_scene/globe_metrics.hpp"
#include "terrain/globe_capture/capture_readback.hpp"

namespace qv::terrain::globe_capture {

// Every failure reads "RIDEV physical metric readback failed: " and its
// cause. The debug dumps of the second frame's images go to `dump_folder`
// while the crack debug variable is set.
Result<terrain::globe_scene::ProbeEvidence> measure_ridev_probe(const gpu::Device& device,
                                                       const RidevFinishedCapture& finished,
                                                       const std::filesystem::path& dump_folder);

}  // namespace qv::terrain::globe_capture
