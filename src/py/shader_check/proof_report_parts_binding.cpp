// `_shader_containment()`: the sampled self-check of the shader verifier's
// interval domain, and `_shader_runtime_asserts()`: the summary of the
// renderers' runtime contract observations, both as the dicts the proof
// report embeds, for the tests. Test builds only (QUARVEX_TEST_HOOKS):
// `_shader_containment_samples_for_test(count)`, the operands and concrete
// results of the first `count` samples (at most 100,000) as a dict of lists
// of floats, so a test can replay the generator and the float32 arithmetic
// outside the engine.
#include <nlohmann/json.hpp>

#include "py/binding_catalog.hpp"
#include "py/gis/py_json.hpp"
#include "py/released_gil.hpp"
#include "shader_check/verify/containment.hpp"
#include "shader_check/verify/runtime_asserts.hpp"

#ifdef QUARVEX_TEST_HOOKS
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#endif

namespace qv::py::shader_check {

namespace {

pyb::object shader_containment() {
    nlohmann::json report;
    {
        const ReleasedGil released;
        report = qv::shader_check::verify::containment_report();
    }
    return gis::json_to_py(report);
}

pyb::object shader_runtime_asserts() { return gis::json_to_py(qv::shader_check::verify::runtime_assert_report()); }

#ifdef QUARVEX_TEST_HOOKS
pyb::dict shader_containment_samples_for_test(const pyb::object& count_value) {
    const std::uint64_t count = u64_argument(count_value, "count");
    if (count > qv::shader_check::verify::kMaxReplayedContainmentSamples)
        raise_exception(PyExc_ValueError, "count must be at most " +
                                              std::to_string(qv::shader_check::verify::kMaxReplayedContainmentSamples));
    const std::vector<qv::shader_check::verify::ContainmentSample> samples = qv::shader_check::verify::containment_samples(count);
    using Field = float qv::shader_check::verify::ContainmentSample::*;
    const std::pair<const char*, Field> fields[] = {
        {"a", &qv::shader_check::verify::ContainmentSample::a},
        {"b", &qv::shader_check::verify::ContainmentSample::b},
        {"c", &qv::shader_check::verify::ContainmentSample::c},
        {"x", &qv::shader_check::verify::ContainmentSample::x},
        {"y", &qv::shader_check::verify::ContainmentSample::y},
        {"z", &qv::shader_check::verify::ContainmentSample::z},
        {"add", &qv::shader_check::verify::ContainmentSample::sum},
        {"sub", &qv::shader_check::verify::ContainmentSample::difference},
        {"mul", &qv::shader_check::verify::ContainmentSample::product},
        {"div", &qv::shader_check::verify::ContainmentSample::quotient},
        {"min", &qv::shader_check::verify::ContainmentSample::smaller},
        {"max", &qv::shader_check::verify::ContainmentSample::larger},
        {"clamp", &qv::shader_check::verify::ContainmentSample::clamped},
        {"sqrt", &qv::shader_check::verify::ContainmentSample::root},
        {"inverseSqrt", &qv::shader_check::verify::ContainmentSample::inverse_root},
        {"dot", &qv::shader_check::verify::ContainmentSample::dot},
    };
    pyb::dict out;
    for (const auto& [name, field] : fields) {
        pyb::list values;
        for (const auto& s : samples) values.append(static_cast<double>(s.*field));
        out[name] = values;
    }
    pyb::list normalized;
    for (const auto& s : samples)
        normalized.append(pyb::make_tuple(static_cast<double>(s.normalized[0]), static_cast<double>(s.normalized[1]),
                                          static_cast<double>(s.normalized[2])));
    out["normalize"] = normalized;
    return out;
}
#endif

}  // namespace

void contribute_proof_report_parts_binding(BindingCatalog& catalog) {
    add_function(catalog, "_shader_containment", "", &shader_containment);
    add_function(catalog, "_shader_runtime_asserts", "", &shader_runtime_asserts);
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_shader_containment_samples_for_test", "count", &shader_containment_samples_for_test,
                 pyb::arg("count"));
#endif
}

}  // namespace qv::py::shader_check
