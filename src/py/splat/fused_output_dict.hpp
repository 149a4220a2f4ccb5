// One rendered fused view as the Python dictionary the fused render
// functions return: the image, the auxiliary planes when the render made
// them, the statistics and the paging counters.
#pragma once

#include <pybind11/pybind11.h>

#include "trace/hybrid/fused_render_output.hpp"

namespace qv::py::splat {

// "rgba" uint8 (H, W, 4), "radiance" float32 (H, W, 3), "aovs" (whether the
// hit-kind plane is there); with it "albedo", "normal", "direct",
// "position" (H, W, 3), "transmittance" (H, W, 4), "depth", "sun_cosine",
// "self_bias", "reservoir_visibility" (H, W) and "hit_kind" uint8 (H, W);
// then "tiles", "frames", "restarts", "stale_frames", "variance",
// "logical_primitives", "page_count", "tlas_node_count", "terrain_bytes",
// "terrain_minmax_f16", "reservoir_valid_count", "paging",
// "peak_host_visible_bytes", "peak_device_local_bytes", "peak_total_bytes",
// "tracker_peak_host_visible_bytes", "tracker_limit_bytes". The arrays take
// the output's planes over without a copy; a plane whose length does not
// fit its shape fails NumPy's reshape.
pybind11::dict fused_output_dict(trace::hybrid::FusedRenderOutput&& output);

}  // namespace qv::py::splat
