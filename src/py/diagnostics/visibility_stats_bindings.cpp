// terrain_visibility_stats: the visibility-buffer counters the latest
// terrain frame published, as a dictionary of their eight names in order.
#include "py/binding_catalog.hpp"
#include "terrain/frame_counters/visibility_stats.hpp"

namespace qv::py::diagnostics {

namespace {

pyb::dict terrain_visibility_stats() {
    // Copied out first: the record's lock is not held while Python objects
    // are made.
    const qv::terrain::frame_counters::VisibilityStats stats = qv::terrain::frame_counters::last_visibility_stats();
    pyb::dict d;
    for (const auto& field : qv::terrain::frame_counters::kVisibilityStatsFields)
        d[pyb::str(field.name.data(), field.name.size())] = stats.*field.member;
    return d;
}

}  // namespace

void contribute_visibility_stats_diagnostics(BindingCatalog& catalog) {
    add_nullary_function(catalog, "terrain_visibility_stats", &terrain_visibility_stats);
}

}  // namespace qv::py::diagnostics
