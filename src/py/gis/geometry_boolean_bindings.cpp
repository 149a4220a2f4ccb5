// union_geometries (and its alias union), intersection, difference and
// symmetric_difference: a sequence of GeoJSON geometries or Features, or a
// FeatureCollection, from Python in, the result dict out. The work runs
// with the interpreter released, like every geometry function.
#include <optional>
#include <utility>
#include <vector>

#include "geo/vector_geometry/boolean_operations.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/geometry_py.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

using qv::vector::overlay::model::BooleanOp;

// The geometries are converted before the CRS, so a bad geometry argument
// is reported first. Plain polygon dicts are read, and the result's
// coordinates written, straight between Python and the rings: a JSON copy
// of the positions would cost as much again. Anything else takes the JSON
// way, which has every form and every error.
pyb::object boolean_py(const pyb::object& geometries, const pyb::object& crs, const char* operation, BooleanOp op) {
    std::optional<std::vector<vector::geometry::Geometry>> plain = plain_polygonal_geometries(geometries);
    nlohmann::json value;
    if (!plain) value = unwrap_gis(py_to_json(geometries, JsonErrors::Strict));
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    geo::vector_geometry::BooleanParts parts = unwrap_gis(without_gil([&] {
        if (plain) {
            return geo::vector_geometry::boolean_geometry_parts(
                geo::vector_geometry::plain_geometries_input(std::move(*plain)), spec, operation, op);
        }
        return geo::vector_geometry::boolean_geometry_parts(value, spec, operation, op);
    }));
    return geometry_result_to_py(parts.geometry, std::move(parts.operation));
}

pyb::object union_geometries_py(const pyb::object& geometries, const pyb::object& crs) {
    return boolean_py(geometries, crs, "union_geometries", BooleanOp::Union);
}

pyb::object intersection_py(const pyb::object& geometries, const pyb::object& crs) {
    return boolean_py(geometries, crs, "intersection", BooleanOp::Intersection);
}

pyb::object difference_py(const pyb::object& geometries, const pyb::object& crs) {
    return boolean_py(geometries, crs, "difference", BooleanOp::Difference);
}

pyb::object symmetric_difference_py(const pyb::object& geometries, const pyb::object& crs) {
    return boolean_py(geometries, crs, "symmetric_difference", BooleanOp::SymmetricDifference);
}

}  // namespace

// Every boolean's docstring: its summary line, then what they share.
#define QV_BOOLEAN_DOC(summary)                                                                                   \
    summary "\n\n"                                                                                                \
    "The operation is exact: both operands are snapped to a power-of-two grid and every result is proven "         \
    "valid. Geometries in a geographic CRS are made continuous across the antimeridian first and the result "     \
    "is split there again.\n\n"                                                                                    \
    "Args:\n    geometries: a sequence of GeoJSON geometries or Features, or a FeatureCollection; polygons "       \
    "and multipolygons, folded left to right in input order.\n"                                                  \
    "    crs: the geometries' CRS, when their metadata gives none (\"EPSG:3857\", an EPSG code, a dict).\n\n"       \
    "Returns:\n    A dict: 'geometry' (GeoJSON, None when empty) and 'operation' (its name, input and output "      \
    "counts and geometry types, the CRS, and warnings).\n\n"                                                      \
    "Raises:\n    TypeError: arguments of the wrong type.\n"                                                     \
    "    ValueError: an invalid or non-polygonal geometry, no CRS or conflicting CRSs."

void contribute_geometry_booleans(BindingCatalog& catalog) {
    const char* params = "geometries, *, crs=None";
    const char* union_doc = QV_BOOLEAN_DOC("The union of polygonal geometries.");
    add_documented_function(catalog, "union_geometries", params, union_doc, &union_geometries_py,
                            pyb::arg("geometries"), pyb::kw_only(), pyb::arg("crs") = pyb::none());
    add_documented_function(catalog, "union", params, union_doc, &union_geometries_py, pyb::arg("geometries"),
                            pyb::kw_only(), pyb::arg("crs") = pyb::none());
    add_documented_function(catalog, "intersection", params,
                            QV_BOOLEAN_DOC("The intersection of polygonal geometries: the area all of them cover."),
                            &intersection_py, pyb::arg("geometries"), pyb::kw_only(), pyb::arg("crs") = pyb::none());
    add_documented_function(catalog, "difference", params,
                            QV_BOOLEAN_DOC("The first polygonal geometry less every later one."), &difference_py,
                            pyb::arg("geometries"), pyb::kw_only(), pyb::arg("crs") = pyb::none());
    add_documented_function(catalog, "symmetric_difference", params,
                            QV_BOOLEAN_DOC("The symmetric difference of polygonal geometries, folded left to right."),
                            &symmetric_difference_py, pyb::arg("geometries"), pyb::kw_only(),
                            pyb::arg("crs") = pyb::none());
}
#undef QV_BOOLEAN_DOC

}  // namespace qv::py::gis
