// The process memory registry from Python: its counters, the host-visible
// budget policy, and a test helper that makes one host-visible allocation
// through the tracked-buffer path so the budget can be watched at work.
#include "gpu/context/gpu_context.hpp"
#include "foundation/memory/registry.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/diagnostics/memory_metrics_dict.hpp"
#include "py/exceptions.hpp"
#include "gpu/resources/host_visible_probe.hpp"

namespace qv::py::diagnostics {

namespace {

// Exposes the one global ResourceRegistry to Python: its metrics, its budget policy, and a test
// allocation that exercises that policy. All callers in the process share this state, so a policy
// set through one function is what the others then see. A test that changes the policy should put
// the earlier one back, which it can read beforehand.
pyb::dict global_memory_metrics() {
    return memory_metrics_dict(foundation::memory::ResourceRegistry::global().get_metrics(), MetricsExtent::WithPeaksAndPolicy);
}

// The name is copied into a std::string, so Python receives its own text.
std::string get_memory_budget_policy() {
    return std::string(foundation::memory::policy_name(foundation::memory::ResourceRegistry::global().policy()));
}

// Returns the name of the parsed policy and not the caller's text, so the result matches what
// get_memory_budget_policy reports for that policy.
std::string set_memory_budget_policy(const pyb::object& policy) {
    const std::string text = text_argument(policy, "policy");
    // Parsing comes before set_policy, so an unknown name raises and the policy in force stays
    // unchanged.
    const foundation::memory::BudgetPolicy parsed = unwrap(foundation::memory::policy_argument(text));
    foundation::memory::ResourceRegistry::global().set_policy(parsed);
    return std::string(foundation::memory::policy_name(parsed));
}

// Both arguments are converted before the context is requested, so a bad size or label raises
// without creating a GPU device.
void request_host_visible_allocation_for_test(const pyb::object& bytes, const pyb::object& label) {
    const std::uint64_t size = u64_argument(bytes, "bytes");
    const std::string label_text = text_argument(label, "label");
    const auto* ctx = unwrap(gpu::context::try_ctx());
    // Nothing is kept from the probe: success returns None, and a refused or failed allocation
    // raises through unwrap.
    unwrap(gpu::resources::probe_host_visible_allocation(ctx->device(), size, label_text));
}

constexpr const char* kRequestProse =
    "RERORU test helper: request a host-visible allocation of `bytes` through the\n"
    "tracked-buffer path and immediately drop it. Under the `enforce` policy an\n"
    "over-budget request raises `MemoryBudgetExceeded`; otherwise returns None.";

}  // namespace

// The pyb::arg names are part of the Python interface, since callers may pass policy, bytes and
// label by keyword. Renaming one breaks those calls even though the C++ still compiles.
void contribute_memory(BindingCatalog& catalog) {
    catalog.add_function("global_memory_metrics", [](pyb::module_& m) {
        return pyb::cpp_function(&global_memory_metrics, pyb::name("global_memory_metrics"), pyb::scope(m),
                                 pyb::doc(signature_doc("global_memory_metrics", "").c_str()));
    });
    catalog.add_function("get_memory_budget_policy", [](pyb::module_& m) {
        return pyb::cpp_function(&get_memory_budget_policy, pyb::name("get_memory_budget_policy"), pyb::scope(m),
                                 pyb::doc(signature_doc("get_memory_budget_policy", "").c_str()));
    });
    catalog.add_function("set_memory_budget_policy", [](pyb::module_& m) {
        return pyb::cpp_function(&set_memory_budget_policy, pyb::name("set_memory_budget_policy"), pyb::scope(m),
                                 pyb::arg("policy"),
                                 pyb::doc(signature_doc("set_memory_budget_policy", "policy").c_str()));
    });
    catalog.add_function("request_host_visible_allocation_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(
            &request_host_visible_allocation_for_test, pyb::name("request_host_visible_allocation_for_test"),
            pyb::scope(m), pyb::arg("bytes"), pyb::arg("label"),
            pyb::doc(signature_doc("request_host_visible_allocation_for_test", "bytes, label", kRequestProse).c_str()));
    });
}

}  // namespace qv::py::diagnostics
