// The host half of the absolute-coordinate jitter measurement: the scene (a
// triangle a few decimetres across at a point millions of metres from the
// Earth's centre, and a camera moving past it in millimetre steps), the
// reduction of the GPU's measurements against binary64 references, the
// acceptance rule and the evidence of an accepted run.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/double_float/jitter_pipeline.hpp"
#include "gpu/double_float/selftest.hpp"
#include "repro/precision/evidence.hpp"

namespace qv::repro::precision {

inline constexpr double kCameraStepMetres = 0.001;
// The double-float path must stay strictly below this; the raw binary32
// path must exceed one pixel in at least one frame in ten.
inline constexpr double kJitterThresholdPx = 0.01;

// hi = v rounded to binary32, d = (v - hi) rounded to binary32, then the
// fast two-sum of (hi, d) in binary32.
qv::gpu::double_float::DD split_double(double value) noexcept;
qv::gpu::double_float::DDVec3 split_vec3(const foundation::math::DVec3& value) noexcept;

struct JitterModel {
    // Camera of frame i: (X, Y + (-0.25 + 0.001 i), Z).
    std::vector<foundation::math::DVec3> camera_positions;
    std::vector<qv::gpu::double_float::CameraPair> camera_pairs;
    // (X, Y - 0.1, Z), (X + 0.2, Y + 0.1, Z), (X - 0.2, Y + 0.1, Z).
    std::array<foundation::math::DVec3, 3> triangle{};
    std::array<qv::gpu::double_float::DDVec3, 3> positions{};
    // view_proj = diag(2, 2, 1, 1), 64 x 64, render frame 0.
    qv::gpu::double_float::JitterGlobals globals;

    // The scene around the point (X, Y, Z), in metres, for `frames` frames.
    static JitterModel build(const foundation::math::DVec3& target, std::uint32_t frames);
};

struct JitterMetrics {
    std::vector<double> dd_errors_px;
    std::vector<double> raw_errors_px;
    double dd_max_error_px = 0.0;
    double raw_max_error_px = 0.0;
    std::uint32_t raw_over_one_px = 0;  // raw errors strictly above 1 px
};

// The screen y that view_proj gives frame i's first vertex in exact
// arithmetic, in binary64.
double reference_screen_y(const JitterModel& model, std::size_t frame);

// Per frame, in order, the absolute errors of both paths against the
// reference. A non-finite measurement or reference fails the reduction
// ("non-finite jitter measurement at frame i"). The caller passes no more
// pairs than the model has cameras.
Result<JitterMetrics> reduce_measurements(std::span<const qv::gpu::double_float::MeasurementPair> pairs, const JitterModel& model);

// Accepted when dd_max_error_px < 0.01, raw_over_one_px x 10 >= frames
// (u32 arithmetic) and the two render digests are equal; the thresholds
// are checked first.
Result<void> validate_acceptance(const JitterMetrics& metrics, std::uint32_t frames, const std::string& hash_a,
                                 const std::string& hash_b);

JitterEvidence jitter_evidence(const qv::gpu::double_float::DdSelftestReport& report, std::uint32_t frames, const JitterMetrics& metrics,
                               std::string shader_hash, std::string hash_a, std::string hash_b);

}  // namespace qv::repro::precision
