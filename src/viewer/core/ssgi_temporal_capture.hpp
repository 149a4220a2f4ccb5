// The temporal-accumulation capture of the indirect light in the box scene:
// one frame without temporal blending beside the result of 16 accumulated
// frames in "p5_ssgi_temporal_compare.png", and the structural similarity
// of the filtered indirect light after the 8th and the 9th accumulated
// frame merged into the report's "ssgi_temporal". The box scene is put
// back and the indirect-light settings and switch restored, also when a
// step fails.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

inline constexpr std::string_view kSsgiTemporalImageName = "p5_ssgi_temporal_compare.png";
inline constexpr int kSsgiAccumulationFrames = 16;

// The filtered indirect light's luminance one accumulated frame apart.
struct AccumulationSamples {
    std::vector<float> after_eighth;
    std::vector<float> after_ninth;
};

// Runs `frame` kSsgiAccumulationFrames times and takes `sample` after the
// 8th and after the 9th run; the first error of either ends the sequence.
Result<AccumulationSamples> accumulate_ssgi_frames(const std::function<Result<void>()>& frame,
                                                   const std::function<Result<std::vector<float>>()>& sample);

Result<void> capture_p52_ssgi_temporal(Viewer& viewer);

}  // namespace qv::viewer
