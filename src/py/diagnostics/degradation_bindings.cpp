// The process-wide list of degradations, read and emptied from Python.
#include "core/degradation.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py {

void contribute_degradations(BindingCatalog& catalog) {
    catalog.add_function("native_degradations", [](pyb::module_& m) {
        return pyb::cpp_function(
            [] {
                pyb::list out;
                for (const auto& d : degradations_snapshot()) {
                    pyb::dict entry;
                    entry["kind"] = d.kind;
                    entry["name"] = d.name;
                    entry["consequence"] = d.consequence;
                    out.append(entry);
                }
                return out;
            },
            pyb::name("native_degradations"), pyb::scope(m),
            pyb::doc(signature_doc("native_degradations", "").c_str()));
    });
    catalog.add_function("clear_native_degradations", [](pyb::module_& m) {
        return pyb::cpp_function([] { clear_degradations(); }, pyb::name("clear_native_degradations"),
                                 pyb::scope(m), pyb::doc(signature_doc("clear_native_degradations", "").c_str()));
    });
}

}  // namespace qv::py
