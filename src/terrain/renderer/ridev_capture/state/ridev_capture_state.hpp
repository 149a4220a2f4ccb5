// What the terrain scene keeps of the globe descent's measurement capture, by
// the renderer's names for it: declared below the renderer
// (terrain/globe_capture), where the capture's driver reads it too.
#pragma once

#include "terrain/globe_capture/capture_state.hpp"

namespace qv::terrain::renderer {

using globe_capture::capture_submissions;
using globe_capture::RidevCaptureReadbacks;
using globe_capture::RidevCaptureRequest;
using globe_capture::RidevFrameCapture;
using globe_capture::RidevPendingCapture;

}  // namespace qv::terrain::renderer
