// Python functions that report the GPU adapters the engine can see.
#include "py/binding_catalog.hpp"

namespace qv::py {

void contribute_diagnostics(BindingCatalog& catalog) {
    catalog.add_function("enumerate_adapters", [](pyb::module_& m) {
        // Always an empty list: adapters are reported one backend set at a
        // time by device_probe, which never creates the process context.
        return pyb::cpp_function([]() { return pyb::list(); }, pyb::name("enumerate_adapters"),
                                 pyb::scope(m), pyb::doc(signature_doc("enumerate_adapters", "").c_str()));
    });
}

}  // namespace qv::py
