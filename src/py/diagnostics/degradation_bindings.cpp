// The process-wide list of degradations, read and emptied from Python.
#include "foundation/core/degradation.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py::diagnostics {

namespace {

// Copies a snapshot of the recorded degradations into a new list of dictionaries, in snapshot
// order, and offers a separate function to clear the record. An empty record gives an empty list,
// and editing the result leaves the record alone.
pyb::list native_degradations() {
    pyb::list out;
    for (const auto& d : degradations_snapshot()) {
        pyb::dict entry;
        entry["kind"] = d.kind;
        entry["name"] = d.name;
        entry["consequence"] = d.consequence;
        out.append(entry);
    }
    return out;
}

}  // namespace

void contribute_degradations(BindingCatalog& catalog) {
    add_nullary_function(catalog, "native_degradations", &native_degradations);
    add_nullary_function(catalog, "clear_native_degradations", [] { clear_degradations(); });
}

}  // namespace qv::py::diagnostics
