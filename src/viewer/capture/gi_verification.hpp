// The checks of the GI stack: whether the composition keeps within its
// energy budget and lets each effect change only the share of the light it
// is meant to change, and the record of the composition's settings with
// its cost against fixed time budgets. Both are sections of the report
// record, merged with write_p5_meta.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {

// The six read-backs of the stack, three floats (r, g, b) a pixel, rows top
// to bottom: the output without any effect, its diffuse and specular
// shares, then the output with AO, with AO and SSGI, and with all three.
struct GiStackImages {
    std::span<const float> baseline;
    std::span<const float> diffuse;
    std::span<const float> specular;
    std::span<const float> ao;
    std::span<const float> ao_ssgi;
    std::span<const float> full;
};

// A ratio above this (not 1.05: the composition's cap plus its rounding)
// exceeds the energy budget.
inline constexpr float kEnergyViolationRatio = 1.0501f;

struct GiVerificationMetrics {
    float max_ratio = 0.0f;
    std::uint32_t violation_count = 0;
    float violation_fraction = 0.0f;
    float ao_max_diffuse_delta = 0.0f;
    float ao_max_unintended_spec_delta = 0.0f;
    float ssgi_max_diffuse_delta = 0.0f;
    float ssgi_max_unintended_spec_delta = 0.0f;
    float ssr_max_spec_delta = 0.0f;
    float ssr_max_unintended_diffuse_delta = 0.0f;
    float max_unintended_component_delta = 0.0f;
};

// In single precision. Energy: over the pixels whose baseline luminance
// (0.2126 r + 0.7152 g, then + 0.0722 b) is above 1e-6 and whose ratio full
// / baseline is finite, the largest ratio and the ratios above
// kEnergyViolationRatio. Isolation: each state's output split into a
// diffuse and a specular share, assuming it changed only the share its
// effect is meant to change, and the largest per-channel change of each
// share (NaN passed over). An image shorter than width x height pixels is
// an InvalidArgument error.
Result<GiVerificationMetrics> compute_gi_verification(const GiStackImages& images, std::uint32_t width,
                                                      std::uint32_t height);

// The section "gi_verification" ("luminance", "component_isolation" with
// the tolerance 1/255 in single precision widened, for readers).
Json gi_verification_section(const GiVerificationMetrics& metrics);
// Replaces "gi_verification" whole.
ReportUpdate gi_verification_update(const GiVerificationMetrics& metrics);

// GPU milliseconds of the stack's timing scopes (0 until measured).
struct GiGpuTimes {
    float hzb = 0.0f;
    float ssao = 0.0f;
    float ssgi = 0.0f;
    float ssr = 0.0f;
    float composite = 0.0f;
};

// What the composition record is made of; a renderer or the composition
// pass that does not exist has no timings.
struct GiCompositionInputs {
    bool ao_listed = false;
    bool ssgi_listed = false;
    bool ssr_listed = false;
    bool ssr_flag = false;
    float ao_weight = 0.0f;
    float ssgi_weight = 0.0f;
    float ssr_weight = 0.0f;
    std::optional<std::array<float, 3>> ssao_ms;  // kernel, blur, temporal
    std::optional<std::array<float, 4>> ssgi_ms;  // trace, shade, temporal, upsample
    std::optional<std::array<float, 3>> ssr_ms;   // trace, shade, fallback
    std::optional<float> composite_ms;
    float hzb_cpu_ms = 0.0f;
    GiGpuTimes gpu;
    bool gpu_timing_supported = false;
};

// Budgets in milliseconds.
inline constexpr float kHzbBudgetMs = 0.5f;
inline constexpr float kSsaoBudgetMs = 1.6f;
inline constexpr float kSsgiBudgetMs = 2.8f;
inline constexpr float kSsrBudgetMs = 2.2f;
inline constexpr float kFilterCompositeBudgetMs = 1.2f;

struct GiCompositionRecord {
    Json section;        // "gi_composition"
    std::string status;  // "OK" when every budget holds, else "REGRESSION"
};

// Each budget measures the GPU time of its scope when that is above 0,
// else the CPU figure; a NaN measurement fails its budget.
GiCompositionRecord build_gi_composition(const GiCompositionInputs& inputs);
// Replaces "gi_composition" whole and sets "p56_status".
ReportUpdate gi_composition_update(const GiCompositionRecord& record);

}  // namespace qv::viewer::capture
