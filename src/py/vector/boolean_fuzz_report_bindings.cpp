// _davivive_boolean_fuzz_report: the exact overlay's deterministic fuzz
// stream run twice and its oracle comparison, as a dict of counts, extremes,
// digests and timings. Runs without the interpreter lock.
#include <cstdint>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/without_gil.hpp"
#include "vector/overlay/verification/fuzz_report.hpp"

namespace qv::py::vector {

namespace {

using qv::vector::overlay::verification::BooleanFuzzReport;

// Runs the boolean overlay's fuzz check for a given case count and seed and returns its report as
// a dict. The two numbers are converted while the interpreter lock is held, the run itself goes on
// without the lock, and the dict is built once it is held again. Findings such as violations or
// disagreements are returned as counts for the caller to judge; only a run that yields no report
// raises.
constexpr const char* kFuzzReportName = "_davivive_boolean_fuzz_report";
constexpr std::uint64_t kFuzzReportDefaultCases = 100000;
// The same value appears in decimal in the signature text below, as does the default case count,
// so a change here has to be made there as well.
constexpr std::uint64_t kFuzzReportDefaultSeed = 0x4555434C49444541;  // 4995973356563219777

// An absent text becomes None, which keeps "no error was recorded" distinct from an empty message.
pyb::object fuzz_report_optional_text(const std::optional<std::string>& text) {
    if (!text) return pyb::none();
    return pyb::str(*text);
}

pyb::dict report_dict(const BooleanFuzzReport& r) {
    pyb::dict out;
    out["cases"] = r.cases;
    out["operations"] = r.checked.operations;
    out["errors"] = r.checked.errors;
    out["panics"] = r.checked.panics;
    out["invalid_outputs"] = r.checked.invalid_outputs;
    out["snap_bound_violations"] = r.checked.snap_bound_violations;
    out["conservation_violations"] = r.checked.conservation_violations;
    out["max_snap_motion"] = r.checked.max_snap_motion;
    out["max_snap_bound"] = r.checked.max_snap_bound;
    out["max_conservation_error"] = r.checked.max_conservation_error;
    out["max_conservation_bound"] = r.checked.max_conservation_bound;
    out["first_error"] = fuzz_report_optional_text(r.checked.first_error);
    // The two digests are passed on without being compared here, so a caller who wants to know
    // whether they agree has to compare hash_a with hash_b.
    out["hash_a"] = r.hash_a;
    out["hash_b"] = r.hash_b;
    out["seed"] = r.seed;
    // A constant, not a field of the report: this binding has no switch that turns the oracle off.
    out["oracle_enabled"] = true;
    out["oracle_cases"] = qv::vector::overlay::verification::kOracleCases;
    out["oracle_disagreements"] = r.oracle_disagreements;
    out["exact_benchmark_ms"] = r.exact_benchmark_ms;
    out["geo_benchmark_ms"] = r.geo_benchmark_ms;
    out["benchmark_ratio"] = r.benchmark_ratio;
    return out;
}

pyb::dict boolean_fuzz_report(const pyb::object& cases, const pyb::object& seed) {
    const std::uint64_t case_count = u64_argument(cases, "cases");
    const std::uint64_t seed_value = u64_argument(seed, "seed");
    // The lambda captures only two plain integers and touches no Python object, which is what
    // allows it to run without the lock. Any use of cases or seed as Python objects has to stay
    // outside it.
    auto report = gis::without_gil([&] { return qv::vector::overlay::verification::boolean_fuzz_report(case_count, seed_value); });
    if (!report) raise_exception(PyExc_RuntimeError, report.error().message);
    return report_dict(*report);
}

}  // namespace

void contribute_boolean_fuzz_report(BindingCatalog& catalog) {
    catalog.add_function(kFuzzReportName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &boolean_fuzz_report, pyb::name(kFuzzReportName), pyb::scope(m), pyb::arg("cases") = kFuzzReportDefaultCases,
            pyb::arg("seed") = kFuzzReportDefaultSeed,
            pyb::doc(signature_doc(kFuzzReportName, "cases=100000, seed=4995973356563219777",
                                   "Run the deterministic 100k-pair boolean topology hard gate twice.")
                         .c_str()));
    });
}

}  // namespace qv::py::vector
