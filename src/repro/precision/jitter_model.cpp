/*
 * Builds the scene in binary64 and in the double-float and binary32 forms the GPU gets, then
 * judges what the GPU measured. build fills the model, reduce_measurements recomputes each frame's
 * expected position from the binary64 copy and keeps the pixel errors, validate_acceptance applies
 * the limits, and jitter_evidence copies the outcome into a record. Measurements and cameras are
 * matched by index, so the measurements must arrive in frame order.
 */
#include "repro/precision/jitter_model.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/util/number_text.hpp"

namespace qv::repro::precision {

qv::gpu::double_float::DD split_double(double value) noexcept {
    const float hi = static_cast<float>(value);
    // Two binary32 values carry what one cannot: 16777217 becomes hi = 16777216 and d = 1. The
    // subtraction is done in binary64, since in binary32 the remainder would already be lost.
    const float d = static_cast<float>(value - static_cast<double>(hi));
    return qv::gpu::double_float::quick_two_sum(hi, d);
}

qv::gpu::double_float::DDVec3 split_vec3(const foundation::math::DVec3& value) noexcept {
    return {split_double(value[0]), split_double(value[1]), split_double(value[2])};
}

JitterModel JitterModel::build(const foundation::math::DVec3& target, std::uint32_t frames) {
    const auto [x, y, z] = target;
    JitterModel model;
    model.triangle = {foundation::math::DVec3{x, y - 0.1, z}, foundation::math::DVec3{x + 0.2, y + 0.1, z}, foundation::math::DVec3{x - 0.2, y + 0.1, z}};
    for (std::size_t i = 0; i < 3; ++i) model.positions[i] = split_vec3(model.triangle[i]);

    model.camera_positions.reserve(frames);
    model.camera_pairs.reserve(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The offset runs from -0.25 m at frame 0 to 0.749 m at frame 999 and passes the first
        // vertex, at y - 0.1, at frame 150.
        const foundation::math::DVec3 camera{x, y + (-0.25 + kCameraStepMetres * static_cast<double>(i)), z};
        qv::gpu::double_float::CameraPair pair;
        pair.camera_dd = split_vec3(camera);
        // The raw path gets the high parts alone. Between 4194304 and 8388608 neighbouring
        // binary32 values are 0.5 apart, so millimetre steps at that distance mostly vanish and
        // then arrive as one jump.
        pair.raw_f32 = {pair.camera_dd.x.hi, pair.camera_dd.y.hi, pair.camera_dd.z.hi, 0.0f};
        model.camera_positions.push_back(camera);
        model.camera_pairs.push_back(pair);
    }

    // Column-major diag(2, 2, 1, 1): x and y doubled, no perspective.
    model.globals.view_proj = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f,
                               0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    model.globals.frame_count = frames;
    model.globals.width = qv::gpu::double_float::kJitterTargetSize;
    model.globals.height = qv::gpu::double_float::kJitterTargetSize;
    model.globals.render_frame = 0;
    return model;
}

double reference_screen_y(const JitterModel& model, std::size_t frame) {
    // Subtracting the camera first leaves a small number to scale. At frame 0 local_y is about
    // 0.15, which gives (1 - 0.3) * 0.5 * 64 = 22.4 px; each millimetre step then adds 0.064 px.
    const double local_y = model.triangle[0][1] - model.camera_positions[frame][1];
    return (1.0 - local_y * 2.0) * 0.5 * static_cast<double>(model.globals.height);
}

Result<JitterMetrics> reduce_measurements(std::span<const qv::gpu::double_float::MeasurementPair> pairs, const JitterModel& model) {
    JitterMetrics metrics;
    metrics.dd_errors_px.reserve(pairs.size());
    metrics.raw_errors_px.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const double reference = reference_screen_y(model, i);
        const double dd = pairs[i].dd_y;
        const double raw = pairs[i].raw_y;
        // Checked before the maxima are taken: std::max with a NaN as its second argument keeps
        // the old maximum, so a broken frame would go unnoticed there.
        if (!std::isfinite(dd) || !std::isfinite(reference) || !std::isfinite(raw))
            return unexpected(Error::render("non-finite jitter measurement at frame " + std::to_string(i)));
        metrics.dd_errors_px.push_back(std::abs(dd - reference));
        metrics.raw_errors_px.push_back(std::abs(raw - reference));
    }
    for (const double e : metrics.dd_errors_px) metrics.dd_max_error_px = std::max(metrics.dd_max_error_px, e);
    for (const double e : metrics.raw_errors_px) {
        metrics.raw_max_error_px = std::max(metrics.raw_max_error_px, e);
        if (e > 1.0) ++metrics.raw_over_one_px;
    }
    return metrics;
}

Result<void> validate_acceptance(const JitterMetrics& metrics, std::uint32_t frames, const std::string& hash_a,
                                 const std::string& hash_b) {
    // Unsigned 32-bit on purpose: the rule is stated in that arithmetic.
    const std::uint32_t scaled = metrics.raw_over_one_px * 10u;
    // With 1000 frames, 100 raw errors above one pixel pass and 99 fail (990 < 1000); with 15
    // frames it takes 2. A raw path that is too accurate is refused, as the run would then show no
    // contrast.
    if (metrics.dd_max_error_px >= kJitterThresholdPx || scaled < frames) {
        return unexpected(Error::render("DD jitter thresholds failed: dd=" + foundation::util::plain_number(metrics.dd_max_error_px) +
                                        "px raw_over_one=" + std::to_string(metrics.raw_over_one_px) + "/" +
                                        std::to_string(frames)));
    }
    if (hash_a != hash_b) return unexpected(Error::render("DD jitter render hashes differ: " + hash_a + " != " + hash_b));
    return {};
}

JitterEvidence jitter_evidence(const qv::gpu::double_float::DdSelftestReport& report, std::uint32_t frames, const JitterMetrics& metrics,
                               std::string shader_hash, std::string hash_a, std::string hash_b) {
    JitterEvidence evidence;
    evidence.unit = "px";
    evidence.backend = report.backend;
    evidence.adapter = report.adapter;
    evidence.two_prod_variant = std::string(qv::gpu::double_float::report_name(report.two_prod_variant));
    evidence.shader_label = qv::gpu::double_float::kJitterShaderLabel;
    evidence.shader_hash = std::move(shader_hash);
    evidence.frame_count = frames;
    evidence.camera_step_metres = kCameraStepMetres;
    evidence.dd_max_error_px = metrics.dd_max_error_px;
    evidence.threshold_px = kJitterThresholdPx;
    evidence.raw_max_error_px = metrics.raw_max_error_px;
    evidence.raw_over_one_px = metrics.raw_over_one_px;
    evidence.dd_hash_a = std::move(hash_a);
    evidence.dd_hash_b = std::move(hash_b);
    return evidence;
}

}  // namespace qv::repro::precision
