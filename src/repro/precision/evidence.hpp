// The evidence the double-float proofs put into a render certificate: the
// harness proof of one operation ("precision") and the jitter demonstration
// ("jitter"). Each is recorded into the capture of its run with
// repro::certificate::record_evidence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::repro::precision {

struct PrecisionEvidence {
    static constexpr std::string_view kEvidenceName = "precision";
    std::string backend;
    std::string adapter;
    std::string operation;
    std::string two_prod_variant;
    std::string shader_label;
    std::string shader_hash;
    std::uint64_t generated_count = 0;
    std::uint64_t adversarial_count = 0;
    std::uint64_t mismatch_count = 0;
    double max_err_u2 = 0.0;
    double cited_bound_u2 = 0.0;

    // The members in declaration order.
    std::string evidence_json() const;
};

struct JitterEvidence {
    static constexpr std::string_view kEvidenceName = "jitter";
    std::string unit;
    std::string backend;
    std::string adapter;
    std::string two_prod_variant;
    std::string shader_label;
    std::string shader_hash;
    std::uint32_t frame_count = 0;
    double camera_step_metres = 0.0;
    double dd_max_error_px = 0.0;
    double threshold_px = 0.0;
    double raw_max_error_px = 0.0;
    std::uint32_t raw_over_one_px = 0;
    std::string dd_hash_a;
    std::string dd_hash_b;

    // The members in declaration order.
    std::string evidence_json() const;
};

}  // namespace qv::repro::precision
