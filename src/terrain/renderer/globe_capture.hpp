// The globe descent's measurement capture as its driver reads it: the
// capture finished into its two frames, their readbacks and the physical
// probe's evidence.
#pragma once

#include "terrain/renderer/ridev_capture/capture_finish.hpp"
#include "terrain/renderer/ridev_capture/probe_evidence.hpp"
