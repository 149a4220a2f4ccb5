// `_shader_proof_targets()`: the shader verifier's target table for the
// tests, one dict per row {module, path, entry_point, contract, kind} in
// verification order.
#include "py/binding_catalog.hpp"
#include "shader_check/verify/targets.hpp"

namespace qv::py {

namespace {

pyb::list shader_proof_targets() {
    pyb::list rows;
    for (const qv::verify::Target& target : qv::verify::proof_targets()) {
        pyb::dict row;
        row["module"] = pyb::str(target.module.data(), target.module.size());
        row["path"] = pyb::str(target.path.data(), target.path.size());
        row["entry_point"] = pyb::str(target.entry_point.data(), target.entry_point.size());
        row["contract"] = pyb::str(target.contract.data(), target.contract.size());
        row["kind"] = pyb::str(target.kind.data(), target.kind.size());
        rows.append(std::move(row));
    }
    return rows;
}

}  // namespace

void contribute_proof_target_binding(BindingCatalog& catalog) {
    add_function(catalog, "_shader_proof_targets", "", &shader_proof_targets);
}

}  // namespace qv::py
