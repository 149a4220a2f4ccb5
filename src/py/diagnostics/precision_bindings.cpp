// The double-float precision functions: the process's exactness self-test
// report, the GPU proof of one double-float operation and the Everest
// absolute-coordinate jitter demonstration.

#include "repro/jitter_demo/jitter_demo.hpp"
#include "repro/precision/process.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

namespace qv::py::diagnostics {

namespace {

// A report whose `passed` is false is still returned as a dict; only a self-test that yields an
// error instead of a report raises.
pyb::dict dd_selftest() {
    // The lambda is called at once so that its scope bounds the unlocked stretch: the lock is back
    // before `unwrap`, which may set a Python error, and before the first list is made.
    Result<gpu::double_float::DdSelftestReport> report = [] {
        ReleasedGil released;
        return repro::precision::gpu::selftest();
    }();
    const gpu::double_float::DdSelftestReport r = unwrap(std::move(report));
    pyb::list rejected;
    for (gpu::double_float::TwoProdVariant variant : r.rejected_variants) rejected.append(std::string(gpu::double_float::report_name(variant)));
    pyb::list details;
    for (const std::string& detail : r.failure_details) details.append(detail);
    pyb::dict d;
    d["passed"] = r.passed;
    d["backend"] = r.backend;
    d["adapter"] = r.adapter;
    d["two_prod_variant"] = std::string(gpu::double_float::report_name(r.two_prod_variant));
    d["shader_label"] = r.shader_label;
    d["shader_hash"] = r.shader_hash;
    d["canary_count"] = r.canary_count;
    d["mismatch_count"] = r.mismatch_count;
    d["rejected_variants"] = rejected;
    d["failure_details"] = details;
    return d;
}

// Both arguments become plain C++ values before the lock is released, so the proof runs without
// touching a Python object. A bad argument therefore raises before any work starts.
pyb::dict dd_harness(const pyb::object& operation_arg, const pyb::object& n_arg) {
    const std::string operation = text_argument(operation_arg, "operation");
    const std::uint64_t n = u64_argument(n_arg, "n");
    // Capturing by reference is enough, because the lambda finishes within this statement while
    // `operation` and `n` are still alive.
    Result<repro::precision::HarnessProof> proof = [&] {
        ReleasedGil released;
        return repro::precision::run_harness_proof(operation, n);
    }();
    const repro::precision::HarnessProof proven = unwrap(std::move(proof));
    // A reference into `proven`, which must outlive it; the certificate text sits beside the
    // evidence in `proven`, not inside it.
    const repro::precision::PrecisionEvidence& p = proven.evidence;
    pyb::dict d;
    d["operation"] = p.operation;
    d["backend"] = p.backend;
    d["adapter"] = p.adapter;
    d["two_prod_variant"] = p.two_prod_variant;
    d["shader_label"] = p.shader_label;
    d["shader_hash"] = p.shader_hash;
    d["generated_count"] = p.generated_count;
    d["adversarial_count"] = p.adversarial_count;
    d["mismatch_count"] = p.mismatch_count;
    d["max_err_u2"] = p.max_err_u2;
    d["cited_bound_u2"] = p.cited_bound_u2;
    d["certificate_json"] = proven.certificate_json;
    return d;
}

// Keeps the vector's order, so index i in the list is index i in the vector; an empty vector gives
// an empty list.
pyb::list float_list(const std::vector<double>& values) {
    pyb::list list;
    for (const double value : values) list.append(value);
    return list;
}

// Follows the same order as the harness: convert the argument, run unlocked, then unwrap and build
// the dict with the lock held again.
pyb::dict dd_jitter_demo(const pyb::object& frames_arg) {
    const std::uint32_t frames = u32_argument(frames_arg, "frames");
    Result<repro::jitter_demo::JitterDemoResult> run = [&] {
        ReleasedGil released;
        return repro::jitter_demo::run_jitter_demo(frames);
    }();
    const repro::jitter_demo::JitterDemoResult r = unwrap(std::move(run));
    pyb::dict d;
    d["dd_errors_px"] = float_list(r.metrics.dd_errors_px);
    // The engine's `raw` errors are published under `f32` keys, here and for the maximum, while
    // `raw_over_one_px` keeps the engine's name. Python callers depend on these spellings.
    d["f32_errors_px"] = float_list(r.metrics.raw_errors_px);
    d["dd_max_error_px"] = r.metrics.dd_max_error_px;
    d["f32_max_error_px"] = r.metrics.raw_max_error_px;
    d["raw_over_one_px"] = r.metrics.raw_over_one_px;
    // Both hashes are handed over as they are; nothing here compares them, so a caller who wants
    // them equal must check.
    d["dd_hash_a"] = r.dd_hash_a;
    d["dd_hash_b"] = r.dd_hash_b;
    d["backend"] = r.backend;
    d["shader_label"] = std::string(gpu::double_float::kJitterShaderLabel);
    d["certificate_json"] = r.certificate_json;
    return d;
}

}  // namespace

void contribute_precision(BindingCatalog& catalog) {
    add_nullary_function(catalog, "dd_selftest", &dd_selftest,
                         "Run the selected backend's double-float exactness canary.");
    // The default in the signature text is written by hand, apart from the constant that supplies
    // the real one, so a change to either must be made in both. The default is a Python int
    // because the function takes plain objects, and it passes through the same `u64_argument`
    // check as a caller's value.
    catalog.add_function("dd_harness", [](pyb::module_& m) {
        return pyb::cpp_function(
            &dd_harness, pyb::name("dd_harness"), pyb::scope(m), pyb::arg("operation"),
            pyb::arg("n") = pyb::int_(repro::precision::kMinimumGeneratedPairs),
            pyb::doc(signature_doc("dd_harness", "operation, n=100000000",
                                   "Prove one double-float operation over generated and adversarial vectors.")
                         .c_str()));
    });
    catalog.add_function("dd_jitter_demo", [](pyb::module_& m) {
        return pyb::cpp_function(
            &dd_jitter_demo, pyb::name("dd_jitter_demo"), pyb::scope(m), pyb::arg("frames") = pyb::int_(1000),
            pyb::doc(signature_doc("dd_jitter_demo", "frames=1000",
                                   "Run the Everest ECEF absolute-coordinate jitter demonstration.")
                         .c_str()));
    });
}

}  // namespace qv::py::diagnostics
