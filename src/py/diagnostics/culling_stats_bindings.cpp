// terrain_culling_stats: the two-phase occlusion-culling counters the
// latest terrain frame published, in their order, and the culled share.
#include "py/binding_catalog.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"

namespace qv::py::diagnostics {

namespace {

pyb::dict terrain_culling_stats() {
    // Copied out first: the record's lock is not held while Python objects
    // are made.
    const qv::terrain::frame_counters::CullingStats stats = qv::terrain::frame_counters::last_culling_stats();
    pyb::dict d;
    for (const auto& field : qv::terrain::frame_counters::kCullingStatsFields)
        d[pyb::str(field.name.data(), field.name.size())] = stats.*field.member;
    d["cull_percent"] = qv::terrain::frame_counters::cull_percent(stats);
    return d;
}

}  // namespace

void contribute_culling_stats_diagnostics(BindingCatalog& catalog) {
    add_nullary_function(catalog, "terrain_culling_stats", &terrain_culling_stats);
}

}  // namespace qv::py::diagnostics
