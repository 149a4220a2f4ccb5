// Python functions that report the GPU adapters the engine can see.
#include "py/binding_catalog.hpp"

namespace qv::py::diagnostics {

void contribute_diagnostics(BindingCatalog& catalog) {
    // Always an empty list: adapters are reported one backend set at a time
    // by device_probe, which never creates the process context.
    add_nullary_function(catalog, "enumerate_adapters", [] { return pyb::list(); });
}

}  // namespace qv::py::diagnostics
