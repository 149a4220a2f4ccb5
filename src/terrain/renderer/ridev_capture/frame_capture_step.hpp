// The forward pass's part of a measurement capture: once the terrain is
// drawn, a frame with a capture request records the capture into the same
// encoder and the scene keeps the pending capture it joined.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/passes/frame_run.hpp"

namespace qv::terrain::renderer {

// Takes the scene's request; none: nothing. With one the frame must run at
// one sample ("RIDEV physical depth capture requires msaa_samples=1"), have
// its coverage target ("RIDEV coverage texture was not allocated") and an
// exact selection of its own ("RIDEV capture requires an exact submitted
// indirect LOD selection"); `group0` is the terrain's group 0 the draw bound.
Result<void> record_ridev_capture_step(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                       const gpu::BindGroup& group0);

}  // namespace qv::terrain::renderer
