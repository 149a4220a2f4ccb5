// The double-float evidence in a certificate: recorded by name into the
// capture, its members in their order, numbers as the certificate writes
// them.
#include "repro/precision/evidence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "repro/certificate/capture.hpp"
#include "repro/certificate/evidence.hpp"

namespace qv::repro::precision {
namespace {

TEST(PrecisionEvidence, IsTheCertificatesPrecisionMember) {
    // Nearly all members get a value of their own, so two swapped members would show up in the
    // JSON.
    PrecisionEvidence p;
    p.backend = "vulkan";
    p.adapter = "llvmpipe";
    p.operation = "add";
    p.two_prod_variant = "fma";
    p.shader_label = "s";
    p.shader_hash = "h";
    p.generated_count = 100;
    p.adversarial_count = 7;
    p.mismatch_count = 0;
    p.max_err_u2 = 1.5;
    // JSON has no infinity, so the certificate must write null here instead of an invalid token.
    p.cited_bound_u2 = std::numeric_limits<double>::infinity();

    auto capture = repro::certificate::begin_render_capture_with_resources("precision evidence");
    // No key is passed: the member name "precision" follows from the type of the evidence, and the
    // open capture receives it.
    repro::certificate::record_evidence(p);
    repro::certificate::set_capture_uses_gpu(false);
    const std::string json = std::move(capture).finish().value();
    // Integers are written bare and 1.5 keeps its fraction, while the run of text fixes the order
    // of the members.
    EXPECT_NE(json.find("\"precision\":{\"backend\":\"vulkan\",\"adapter\":\"llvmpipe\",\"operation\":\"add\","
                        "\"two_prod_variant\":\"fma\",\"shader_label\":\"s\",\"shader_hash\":\"h\","
                        "\"generated_count\":100,\"adversarial_count\":7,\"mismatch_count\":0,"
                        "\"max_err_u2\":1.5,\"cited_bound_u2\":null}"),
              std::string::npos)
        << json;
}

TEST(JitterEvidence, WritesItsMembersInOrder) {
    JitterEvidence j;
    j.unit = "px";
    j.frame_count = 3;
    j.camera_step_metres = 0.001;
    j.raw_over_one_px = 2;
    // The whole string is compared, so a new, renamed or moved member breaks this test. Members
    // left unset are still written, as empty strings or 0, and 0.001 keeps its short decimal form.
    EXPECT_EQ(j.evidence_json(),
              "{\"unit\":\"px\",\"backend\":\"\",\"adapter\":\"\",\"two_prod_variant\":\"\",\"shader_label\":\"\","
              "\"shader_hash\":\"\",\"frame_count\":3,\"camera_step_metres\":0.001,\"dd_max_error_px\":0,"
              "\"threshold_px\":0,\"raw_max_error_px\":0,\"raw_over_one_px\":2,\"dd_hash_a\":\"\",\"dd_hash_b\":\"\"}");
}

}  // namespace
}  // namespace qv::repro::precision
