// Every topic's binding file contributes here; the order of these calls does
// not matter (registration_order.cpp fixes the order of the module).
#include "py/binding_catalog.hpp"

namespace qv::py {

// Names one contribute function for each topic and calls each of them once on the same catalog.
// The declarations take the place of topic headers, so each signature has to match the function
// defined for it; a mismatch surfaces when linking, not when compiling this code.
void contribute_diagnostics(BindingCatalog& catalog);
void contribute_device_probe(BindingCatalog& catalog);
void contribute_context_reports(BindingCatalog& catalog);
void contribute_degradations(BindingCatalog& catalog);
void contribute_session(BindingCatalog& catalog);
void contribute_memory(BindingCatalog& catalog);
void contribute_capture_functions(BindingCatalog& catalog);
void contribute_render_cache(BindingCatalog& catalog);
void contribute_demos(BindingCatalog& catalog);
void contribute_frames(BindingCatalog& catalog);
void contribute_exr_export(BindingCatalog& catalog);
void contribute_determinism_probe(BindingCatalog& catalog);
void contribute_precision(BindingCatalog& catalog);
void contribute_ibl(BindingCatalog& catalog);
void contribute_shadows(BindingCatalog& catalog);
void contribute_atmosphere(BindingCatalog& catalog);

// Adding a topic takes two edits, a declaration above and a call here. With the declaration alone
// the program still builds, but nothing from that topic enters the catalog through this function.
void contribute_all(BindingCatalog& catalog) {
    contribute_diagnostics(catalog);
    contribute_device_probe(catalog);
    contribute_context_reports(catalog);
    contribute_degradations(catalog);
    contribute_session(catalog);
    contribute_memory(catalog);
    contribute_capture_functions(catalog);
    contribute_render_cache(catalog);
    contribute_demos(catalog);
    contribute_frames(catalog);
    contribute_exr_export(catalog);
    contribute_determinism_probe(catalog);
    contribute_precision(catalog);
    contribute_ibl(catalog);
    contribute_shadows(catalog);
    contribute_atmosphere(catalog);
}

}  // namespace qv::py
