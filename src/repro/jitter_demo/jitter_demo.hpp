// The absolute-coordinate jitter demonstration on the process GPU context:
// a small triangle at the summit of Mount Everest (ECEF metres) measured
// and rendered through double-float and raw binary32 positions for up to
// 1000 camera steps of one millimetre, accepted only when the double-float
// path stays below a hundredth of a pixel, the raw path visibly jitters and
// two renders hash identically. The run is certified.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "repro/precision/jitter_model.hpp"

namespace qv::repro::jitter_demo {

inline constexpr std::uint32_t kMaximumJitterFrames = 1000;
// Test builds only: present in the environment (any value, the empty one
// included), the demonstration fails once its buffers exist.
inline constexpr const char* kForceJitterFailVariable = "QUARVEX_DD_FORCE_JITTER_FAIL";

struct JitterDemoResult {
    qv::repro::precision::JitterMetrics metrics;
    std::string dd_hash_a;
    std::string dd_hash_b;
    std::string backend;
    std::string certificate_json;
};

// Frames must be in 1..=1000. On any failure after the render capture
// "dirar.dd_jitter" was opened, the capture is abandoned.
Result<JitterDemoResult> run_jitter_demo(std::uint32_t frames);

}  // namespace qv::repro::jitter_demo
