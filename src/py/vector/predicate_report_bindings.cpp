// _davivive_predicate_report: the predicate self-test's counts as a dict.
#include <cstdint>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/released_gil.hpp"
#include "vector/exact/oracle/predicate_report.hpp"

namespace qv::py::vector {

namespace {

constexpr const char* kName = "_davivive_predicate_report";
// Shown to the user as text only. The values that take effect are the pyb::arg defaults in
// contribute_predicate_report, so the two must be changed together.
constexpr const char* kParams = "random_cases=10000000, adversarial_cases=1000000, seed=853590494";
constexpr const char* kProse = "Execute the CPU-only hard gate against the independent exact-dyadic oracle.";

// The three arguments are converted while the interpreter lock is still held, since that reads
// Python objects.
pyb::dict predicate_report(const pyb::object& random_cases, const pyb::object& adversarial_cases,
                           const pyb::object& seed) {
    const std::uint64_t random = u64_argument(random_cases, "random_cases");
    const std::uint64_t adversarial = u64_argument(adversarial_cases, "adversarial_cases");
    const std::uint64_t seed_value = u64_argument(seed, "seed");
    // Declared outside the block so that the counts outlive the span without the lock. The dict is
    // built only after that block has closed.
    qv::vector::exact::oracle::PredicateCounters counters;
    {
        // Minutes at the default counts: other Python threads go on meanwhile.
        ReleasedGil unlocked;
        // Takes and returns plain C++ values; nothing in this block may touch a Python object.
        counters = qv::vector::exact::oracle::run_predicate_report(random, adversarial, seed_value);
    }
    pyb::dict report;
    // The inputs are echoed in the report, so a run can be repeated from its result alone.
    report["random_cases"] = random;
    report["adversarial_cases"] = adversarial;
    report["orientation_cases"] = counters.orientation_cases;
    report["incircle_cases"] = counters.incircle_cases;
    report["exact_errors"] = counters.exact_errors;
    report["ablation_errors"] = counters.ablation_errors;
    report["filter_accepts"] = counters.filter_accepts;
    // Derived, not counted: a case the filter rejects ends in one of two later stages. With 40
    // adaptive accepts and 2 full expansions this gives 42.
    report["filter_rejects"] = counters.adaptive_accepts + counters.full_expansions;
    report["adaptive_accepts"] = counters.adaptive_accepts;
    report["full_expansions"] = counters.full_expansions;
    report["seed"] = seed_value;
    return report;
}

}  // namespace

void contribute_predicate_report(BindingCatalog& catalog) {
    // Registered through a callback that receives the module. The string from signature_doc is a
    // temporary, but it lives until the end of the full expression and so through the cpp_function
    // constructor.
    catalog.add_function(kName, [](pyb::module_& m) {
        // The defaults are made with the module: they are Python objects.
        return pyb::cpp_function(&predicate_report, pyb::name(kName), pyb::scope(m),
                                 pyb::arg("random_cases") = 10000000, pyb::arg("adversarial_cases") = 1000000,
                                 pyb::arg("seed") = 853590494,
                                 pyb::doc(signature_doc(kName, kParams, kProse).c_str()));
    });
}

}  // namespace qv::py::vector
