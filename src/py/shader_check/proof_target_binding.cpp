// `_shader_proof_targets()`: the shader verifier's target table for the
// tests, one dict per row {module, path, entry_point, contract, kind} in
// verification order. `_shader_verify(module, path, entry_point, source,
// contract, contract_text=None, today=None)`: one verdict as a dict {module,
// path, entry_point, contract, proof_status, claims, alarms: [{file, kind,
// detail, line, and causes where more than one}], timing_ms, parsed_by_<front
// end>}; a contract_text stands
// in for the embedded text of the key, today ("YYYY-MM-DD") for the clock.
#include <optional>
#include <string>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/verify/verdict_json.hpp"
#include "shader_check/verify/verify_source.hpp"

namespace qv::py::shader_check {

namespace {

// Builds a fresh list on each call by walking the table once, so row order is the table's own
// order and a change made by the caller stays in its copy.
pyb::list shader_proof_targets() {
    pyb::list rows;
    for (const qv::shader_check::verify::Target& target : qv::shader_check::verify::proof_targets()) {
        pyb::dict row;
        // The length is passed along with the pointer, so the text is taken by size and needs no
        // terminating null.
        row["module"] = pyb::str(target.module.data(), target.module.size());
        row["path"] = pyb::str(target.path.data(), target.path.size());
        row["entry_point"] = pyb::str(target.entry_point.data(), target.entry_point.size());
        row["contract"] = pyb::str(target.contract.data(), target.contract.size());
        row["kind"] = pyb::str(target.kind.data(), target.kind.size());
        rows.append(std::move(row));
    }
    return rows;
}

// Works in three stages: turn the Python arguments into C++ values, run the verifier without the
// interpreter lock, then build the dict with the lock held again. Keep Python objects out of the
// middle stage.
pyb::dict shader_verify(const pyb::object& module_value, const pyb::object& path_value, const pyb::object& entry_value,
                        const pyb::object& source_value, const pyb::object& contract_value,
                        const pyb::object& contract_text_value, const pyb::object& today_value) {
    const std::string module = text_argument(module_value, "module");
    const std::string path = text_argument(path_value, "path");
    const std::string entry = text_argument(entry_value, "entry_point");
    const std::string source = text_argument(source_value, "source");
    const std::string contract = text_argument(contract_value, "contract");
    const std::optional<std::string> contract_text = optional_text_argument(contract_text_value, "contract_text");
    // Stays empty when the caller gives no date, and the request then carries no day.
    std::optional<qv::shader_check::contract::DayNumber> today;
    if (const std::optional<std::string> date = optional_text_argument(today_value, "today")) {
        auto day = qv::shader_check::contract::iso_date_day(*date);
        // A date that does not parse ends the call here as a ValueError, before any verification
        // starts.
        if (!day) raise_exception(PyExc_ValueError, "today: " + day.error().message);
        today = day.value();
    }
    // Values are matched by position and the first five are all strings, so swapping two of them
    // would still compile and verify the wrong thing.
    qv::shader_check::verify::VerifyRequest request{module, path, entry, source, contract, std::nullopt, today};
    // Tests whether a text was given, not whether it has content.
    if (contract_text) request.contract_text = *contract_text;
    // Declared outside the block below so that it outlives the unlocked section and can be read
    // once the lock is back.
    qv::shader_check::verify::Verdict verdict;
    {
        const ReleasedGil released;
        verdict = qv::shader_check::verify::verify_source(request);
    }
    pyb::dict d;
    d["module"] = verdict.module;
    d["path"] = verdict.path;
    d["entry_point"] = verdict.entry_point;
    d["contract"] = verdict.contract;
    d["proof_status"] = verdict.proof_status;
    pyb::list claims;
    for (const std::string& claim : verdict.claims) claims.append(claim);
    d["claims"] = claims;
    pyb::list alarms;
    for (const qv::shader_check::verify::Alarm& a : verdict.alarms) {
        pyb::dict alarm;
        alarm["file"] = a.file;
        alarm["kind"] = a.kind;
        alarm["detail"] = a.detail;
        alarm["line"] = a.line;
        // Written only for counts above one: an alarm with 3 causes gets causes = 3, while one
        // with a single cause has no such key, so readers must allow for its absence.
        if (a.causes > 1) alarm["causes"] = a.causes;
        alarms.append(std::move(alarm));
    }
    d["alarms"] = alarms;
    // Also a conditional key, present only when the verdict carries a baseline status.
    if (verdict.baseline_proof_status) d["baseline_proof_status"] = *verdict.baseline_proof_status;
    d["timing_ms"] = verdict.timing_ms;
    // The key's name is computed at run time, so it is wrapped as a Python string here.
    d[pyb::str(qv::shader_check::verify::parsed_flag_key())] = verdict.parsed;
    return d;
}

}  // namespace

void contribute_proof_target_binding(BindingCatalog& catalog) {
    add_function(catalog, "_shader_proof_targets", "", &shader_proof_targets);
    // The signature text and the argument list repeat the same names and defaults; change both
    // together, in the parameter order of the function.
    add_function(catalog, "_shader_verify", "module, path, entry_point, source, contract, contract_text=None, today=None",
                 &shader_verify, pyb::arg("module"), pyb::arg("path"), pyb::arg("entry_point"), pyb::arg("source"),
                 pyb::arg("contract"), pyb::arg("contract_text") = pyb::none(), pyb::arg("today") = pyb::none());
}

}  // namespace qv::py::shader_check
