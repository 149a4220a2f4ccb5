// terrain_vt_stats: the material virtual texture's statistics of the latest
// terrain frame that used it, each widened to a Python float.
#include "py/binding_catalog.hpp"
#include "terrain/material_vt/stats.hpp"

namespace qv::py::diagnostics {

namespace {

pyb::dict terrain_vt_stats() {
    // A copy of the published map: its lock is not held while Python
    // objects are made.
    const qv::terrain::material_vt::StatsMap stats = qv::terrain::material_vt::latest_stats();
    pyb::dict d;
    for (const auto& [name, value] : stats) d[pyb::str(name)] = static_cast<double>(value);
    return d;
}

}  // namespace

void contribute_vt_stats_diagnostics(BindingCatalog& catalog) {
    add_nullary_function(catalog, "terrain_vt_stats", &terrain_vt_stats);
}

}  // namespace qv::py::diagnostics
