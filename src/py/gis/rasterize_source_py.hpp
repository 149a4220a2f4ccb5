// A rasterising source from Python: the document as JSON, with the polygon
// coordinates of a FeatureCollection's features read straight from their
// lists into engine polygons instead of through JSON values (a tessellation
// of 10^5 cells has millions of positions, each a JSON array otherwise),
// and the other members of such a feature, when they are plain texts,
// numbers, None, bools and dicts of them, converted from its dict directly
// rather than through a copy of it walked with the document.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

#include "geo/rasterize/engine_polygon.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

struct RasterizeSourcePy {
    nlohmann::json document;
    // One entry a feature of a collection given as a dict, empty for the
    // features whose coordinates went through the document; nothing for
    // any other source.
    geo::rasterize::ReadGeometries read;
};

// vector_source_to_json's document and refusals. A feature's coordinates
// are read directly only when every position is a list or tuple of at
// least two finite floats or machine-sized ints, every ring has four
// positions or more and no part list is empty, that is when JSON and the
// engine's reader would accept them unchanged; any other feature goes
// through JSON whole, so its refusal is the one it always was.
RasterizeSourcePy rasterize_source_from_py(const pyb::handle& vectors);

}  // namespace qv::py::gis
