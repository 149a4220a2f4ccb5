/*
 * Turns the two evidence structs into JSON objects, each through one chain of member calls. Text
 * is quoted, counts go through unsigned_number and floating-point values through evidence_number,
 * which comes from the certificate module. Both methods only read their struct and judge nothing:
 * the values are written as they were recorded.
 */
#include "repro/precision/evidence.hpp"

#include "repro/certificate/evidence.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::repro::precision {

namespace json = foundation::util::json;
using repro::certificate::evidence_number;

// A field added to the struct reaches the certificate only once it has a member call here, placed
// to match its position in the declaration.
std::string PrecisionEvidence::evidence_json() const {
    return json::ObjectWriter()
        .member("backend", json::quote(backend))
        .member("adapter", json::quote(adapter))
        .member("operation", json::quote(operation))
        .member("two_prod_variant", json::quote(two_prod_variant))
        .member("shader_label", json::quote(shader_label))
        .member("shader_hash", json::quote(shader_hash))
        .member("generated_count", json::unsigned_number(generated_count))
        .member("adversarial_count", json::unsigned_number(adversarial_count))
        .member("mismatch_count", json::unsigned_number(mismatch_count))
        .member("max_err_u2", evidence_number(max_err_u2))
        .member("cited_bound_u2", evidence_number(cited_bound_u2))
        .finish();
}

// Both hashes are written although an accepted run has them equal, so the certificate shows the
// two values that were compared.
std::string JitterEvidence::evidence_json() const {
    return json::ObjectWriter()
        .member("unit", json::quote(unit))
        .member("backend", json::quote(backend))
        .member("adapter", json::quote(adapter))
        .member("two_prod_variant", json::quote(two_prod_variant))
        .member("shader_label", json::quote(shader_label))
        .member("shader_hash", json::quote(shader_hash))
        .member("frame_count", json::unsigned_number(frame_count))
        .member("camera_step_metres", evidence_number(camera_step_metres))
        .member("dd_max_error_px", evidence_number(dd_max_error_px))
        .member("threshold_px", evidence_number(threshold_px))
        .member("raw_max_error_px", evidence_number(raw_max_error_px))
        .member("raw_over_one_px", json::unsigned_number(raw_over_one_px))
        .member("dd_hash_a", json::quote(dd_hash_a))
        .member("dd_hash_b", json::quote(dd_hash_b))
        .finish();
}

}  // namespace qv::repro::precision
