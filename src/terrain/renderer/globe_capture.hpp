// The globe descent's measurement capture as its driver reads it: the
// capture finished into its two frames, their readbacks, the physical
// probe's evidence, and the surface's height on the host (the height curve
// and bilinear sampling the vertex stage applies), so that a probe lands
// where the GPU puts the surface.
#pragma once

#include "terrain/renderer/inputs/surface/surface_heights.hpp"
#include "terrain/renderer/ridev_capture/capture_finish.hpp"
#include "terrain/renderer/ridev_capture/probe_evidence.hpp"
