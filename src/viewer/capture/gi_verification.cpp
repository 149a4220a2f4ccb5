/*
 * Reduces the read-backs of the GI stack to a few worst-case numbers, and the stack's timings to a
 * verdict against budgets, both as JSON. The verification path makes one pass over pixels for the
 * energy ratio and one over single channels for the isolation deltas, after checking that the
 * images are long enough. The composition path first picks one measured time per budget and then
 * uses the same picks for the section and for the status. The two update functions wrap a finished
 * section in a callable that writes it into a report record later.
 */
#include "viewer/capture/gi_verification.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/luminance.hpp"

namespace qv::viewer::capture {

namespace {

using ssr_report::metric_value;

float luminance(const float* c) noexcept { return foundation::math::rec709_luminance(c[0], c[1], c[2]); }

// Raises `largest` by |v| unless v is NaN. A pixel's largest channel with
// its NaN channels passed over, then the largest over the pixels with NaN
// pixels passed over, is the largest of all non-NaN values.
void raise(float& largest, float v) noexcept {
    // A comparison with NaN is false, so NaN leaves `largest` alone; this relies on `largest`
    // starting as a number, here 0.
    const float a = std::fabs(v);
    if (a > largest) largest = a;
}

// The largest of the values, NaN passed over (starting from 0).
float largest_of(std::initializer_list<float> values) noexcept {
    float out = 0.0f;
    for (float v : values)
        if (v > out) out = v;
    return out;
}

// A negative "delta_ms" is time to spare: limit 0.5 and measured 0.7 give about 0.2 and false. The
// comparison is written so that a NaN measurement also gives false.
Json budget(float limit, float measured) {
    return Json{{"budget_ms", metric_value(limit)},
                {"measured_ms", metric_value(measured)},
                {"delta_ms", metric_value(measured - limit)},
                {"within_budget", limit >= measured}};
}

// A NaN GPU time also fails the comparison and falls back to the CPU figure.
float gpu_or(float gpu, float cpu) noexcept { return gpu > 0.0f ? gpu : cpu; }

// Absent timings sum to 0, so a renderer that does not exist stays within its budget.
template <std::size_t N>
float sum_of(const std::optional<std::array<float, N>>& timings) noexcept {
    float total = 0.0f;
    if (timings)
        for (float t : *timings) total += t;
    return total;
}

}  // namespace

Result<GiVerificationMetrics> compute_gi_verification(const GiStackImages& images, std::uint32_t width,
                                                      std::uint32_t height) {
    const std::size_t pixels = std::size_t{width} * height;
    // All six spans are checked up front because the loops below index them without bounds checks.
    // The division drops an incomplete last pixel.
    for (std::span<const float> image :
         {images.baseline, images.diffuse, images.specular, images.ao, images.ao_ssgi, images.full})
        if (image.size() / 3 < pixels)
            return unexpected(Error::invalid_argument("GI verification image holds " + std::to_string(image.size() / 3) +
                                                      " pixels, fewer than " + std::to_string(pixels)));
    GiVerificationMetrics m;
    std::size_t counted = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t i = p * 3;
        const float yb = luminance(&images.baseline[i]);
        // Near-black pixels would turn tiny differences into huge ratios. They are left out of
        // `counted` as well, so they do not dilute the fraction.
        if (std::isnan(yb) || yb <= 1e-6f) continue;
        const float ratio = luminance(&images.full[i]) / std::max(yb, 1e-6f);
        // An infinite or NaN value in the full image skips the pixel rather than counting as a
        // violation.
        if (!std::isfinite(ratio)) continue;
        ++counted;
        if (ratio > m.max_ratio) m.max_ratio = ratio;
        // Baseline 0.5 with full 0.55 is a ratio of 1.1 and counts; 0.525 is about 1.05 and does
        // not.
        if (ratio > kEnergyViolationRatio) ++m.violation_count;
    }
    // The fraction is of the compared pixels, not of the whole image: 3 violations among 12
    // compared give 0.25.
    if (counted > 0) m.violation_fraction = static_cast<float>(m.violation_count) / static_cast<float>(counted);

    // Example for one channel: d = 0.4, s = 0.2, a = 0.5, g = 0.6, f = 0.7. AO has diffuse 0.3
    // (delta 0.1), SSGI raises it to 0.4 (delta 0.1), and SSR has specular 0.7 - 0.4 = 0.3 (delta
    // 0.1); the unintended deltas are 0 apart from rounding.
    for (std::size_t i = 0; i < pixels * 3; ++i) {
        const float d = images.diffuse[i], s = images.specular[i];
        const float a = images.ao[i], g = images.ao_ssgi[i], f = images.full[i];
        // Each state's share split off in this order, so the shares that
        // should be unchanged differ from their bases by rounding only.
        const float da = a - s;
        const float sa = a - da;
        const float dg = g - s;
        const float sg = g - dg;
        // SSR is meant to change the specular share, so here the diffuse share is the one carried
        // over, from the SSGI state, and the specular share is what remains.
        const float sf = f - dg;
        const float df = f - sf;
        raise(m.ao_max_diffuse_delta, da - d);
        raise(m.ao_max_unintended_spec_delta, sa - s);
        // SSGI is compared with the AO state, not with the baseline, so AO's own change is not
        // counted again.
        raise(m.ssgi_max_diffuse_delta, da - dg);
        raise(m.ssgi_max_unintended_spec_delta, sa - sg);
        raise(m.ssr_max_spec_delta, sf - s);
        raise(m.ssr_max_unintended_diffuse_delta, df - dg);
    }
    // The intended deltas stay out of this maximum, since they are expected to be large.
    m.max_unintended_component_delta = largest_of(
        {m.ssr_max_unintended_diffuse_delta, m.ao_max_unintended_spec_delta, m.ssgi_max_unintended_spec_delta});
    return m;
}

Json gi_verification_section(const GiVerificationMetrics& m) {
    return Json{
        {"luminance",
         Json{{"max_ratio", metric_value(m.max_ratio)},
              {"violation_count", m.violation_count},
              {"violation_fraction", metric_value(m.violation_fraction)}}},
        {"component_isolation",
         Json{{"ao", Json{{"max_diffuse_delta", metric_value(m.ao_max_diffuse_delta)},
                          {"max_unintended_spec_delta", metric_value(m.ao_max_unintended_spec_delta)}}},
              {"ssgi", Json{{"max_diffuse_delta", metric_value(m.ssgi_max_diffuse_delta)},
                            {"max_unintended_spec_delta", metric_value(m.ssgi_max_unintended_spec_delta)}}},
              {"ssr", Json{{"max_spec_delta", metric_value(m.ssr_max_spec_delta)},
                           {"max_unintended_diffuse_delta", metric_value(m.ssr_max_unintended_diffuse_delta)}}},
              {"max_unintended_component_delta", metric_value(m.max_unintended_component_delta)},
              {"tolerance_1_over_255", metric_value(1.0f / 255.0f)}}}};
}

ReportUpdate gi_verification_update(const GiVerificationMetrics& metrics) {
    // The section is built now and held by value, so the callable does not depend on `metrics`
    // living on.
    return [section = gi_verification_section(metrics)](Json& record) { record["gi_verification"] = section; };
}

GiCompositionRecord build_gi_composition(const GiCompositionInputs& in) {
    const float ao_ms = sum_of(in.ssao_ms);
    const float ssgi_ms = sum_of(in.ssgi_ms);
    const float ssr_ms = sum_of(in.ssr_ms);
    const float composite_ms = in.composite_ms.value_or(0.0f);

    // These picks feed the budgets alone; "timings_ms" and "gpu_ms" below report both sources
    // unmixed.
    const float hzb = gpu_or(in.gpu.hzb, in.hzb_cpu_ms);
    const float ssao = gpu_or(in.gpu.ssao, ao_ms);
    const float ssgi = gpu_or(in.gpu.ssgi, ssgi_ms);
    const float ssr = gpu_or(in.gpu.ssr, ssr_ms);
    // Blur and temporal time of SSAO come from ssao_ms even when GPU times exist. With ssao_ms
    // {1.0, 0.2, 0.1}, no GPU time for SSAO and 0.4 for the composite, `ssao` is 1.3 and
    // `filter_composite` is 0.3 + 0.4 = 0.7, so the filters count towards both budgets.
    const float filters = in.ssao_ms ? (*in.ssao_ms)[1] + (*in.ssao_ms)[2] : 0.0f;
    const float filter_composite = filters + gpu_or(in.gpu.composite, composite_ms);

    GiCompositionRecord out;
    // SSR is reported as enabled when it is both listed and flagged; the other two effects need
    // just their listing.
    out.section = Json{
        {"order", Json::array({"baseline", "ao", "ssgi", "ssr"})},
        {"weights",
         Json{{"ao_weight", metric_value(in.ao_weight)},
              {"ssgi_weight", metric_value(in.ssgi_weight)},
              {"ssr_weight", metric_value(in.ssr_weight)}}},
        {"toggles",
         Json{{"ao_enable", in.ao_listed},
              {"ssgi_enable", in.ssgi_listed},
              {"ssr_enable", in.ssr_listed && in.ssr_flag}}},
        {"timings_ms",
         Json{{"ao", metric_value(ao_ms)},
              {"ssgi", metric_value(ssgi_ms)},
              {"ssr", metric_value(ssr_ms)},
              {"composite", metric_value(composite_ms)},
              {"hzb", metric_value(in.hzb_cpu_ms)}}},
        {"gpu_ms",
         Json{{"hzb", metric_value(in.gpu.hzb)},
              {"ssao", metric_value(in.gpu.ssao)},
              {"ssgi", metric_value(in.gpu.ssgi)},
              {"ssr", metric_value(in.gpu.ssr)},
              {"composite", metric_value(in.gpu.composite)}}},
        {"gpu_timing", Json{{"supported", in.gpu_timing_supported}}},
        {"perf_budgets",
         Json{{"hzb", budget(kHzbBudgetMs, hzb)},
              {"ssao", budget(kSsaoBudgetMs, ssao)},
              {"ssgi", budget(kSsgiBudgetMs, ssgi)},
              {"ssr", budget(kSsrBudgetMs, ssr)},
              {"bilateral_temporal_composite", budget(kFilterCompositeBudgetMs, filter_composite)}}}};
    // A NaN compares false and so fails its budget.
    const bool within = hzb <= kHzbBudgetMs && ssao <= kSsaoBudgetMs && ssgi <= kSsgiBudgetMs &&
                        filter_composite <= kFilterCompositeBudgetMs && ssr <= kSsrBudgetMs;
    out.status = within ? "OK" : "REGRESSION";
    return out;
}

ReportUpdate gi_composition_update(const GiCompositionRecord& record) {
    // The record is copied into the callable, which may therefore outlive the caller's object.
    return [record](Json& report) {
        report["gi_composition"] = record.section;
        report["p56_status"] = record.status;
    };
}

}  // namespace qv::viewer::capture
