// terrain_seam_stats: the latest clipmap seam analysis as a dictionary.
#include "terrain/clipmap/seam.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py::diagnostics {

namespace {

// Works on a copy of the latest analysis, so all the entries come from one result.
pyb::dict terrain_seam_stats() {
    const qv::terrain::clipmap::SeamAnalysis s = qv::terrain::clipmap::latest_seam_analysis();
    pyb::dict d;
    d["boundary_vertex_count"] = s.boundary_vertex_count;
    d["depth_sample_count"] = s.depth_sample_count;
    // Widening to double is exact but shows the float's own rounding: a gap stored as 0.1f reads
    // as 0.10000000149011612 in Python.
    d["max_gap"] = static_cast<double>(s.max_gap);
    d["avg_gap"] = static_cast<double>(s.avg_gap);
    d["t_junction_count"] = s.t_junction_count;
    d["crack_count"] = s.crack_count;
    d["seams_valid"] = s.seams_valid;
    return d;
}

}  // namespace

void contribute_seam_diagnostics(BindingCatalog& catalog) {
    add_nullary_function(catalog, "terrain_seam_stats", &terrain_seam_stats);
}

}  // namespace qv::py::diagnostics
