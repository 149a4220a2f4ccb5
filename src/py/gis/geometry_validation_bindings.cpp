// validate_geometry, is_valid and repair_geometry: GeoJSON from Python in,
// result dicts out. The geometry must be JSON-compatible; what it holds is
// judged by the geometry layer.
#include <string>

#include "geo/vector_geometry/geometry_validation.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

nlohmann::json geometry_json(const pyb::handle& geometry) {
    return unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
}

// A NaN coordinate is a verdict of is_valid, not a refusal.
nlohmann::json reported_json(const pyb::handle& geometry) {
    return unwrap_gis(py_to_json(geometry, JsonErrors::StrictKeepingNonFinite));
}

pyb::object validate_geometry_py(const pyb::object& geometry) {
    return json_to_py(geo::vector_geometry::validate_geometry_value(geometry_json(geometry)));
}

// A dict, always (the verdict's report): typed so that the stub says so.
pyb::dict is_valid_py(const pyb::object& geometry) {
    const nlohmann::json value = reported_json(geometry);
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::is_valid_value(value); })));
}

void repair_geometry_py(const pyb::object& geometry, const pyb::object& method_arg) {
    const std::string method = text_argument(method_arg, "method");
    const nlohmann::json value = geometry_json(geometry);
    const geo::gis::GisResult<void> repaired = geo::vector_geometry::repair_geometry_value(value, method);
    if (!repaired.ok()) raise_gis_error(repaired.error());
}

}  // namespace

void contribute_geometry_validation(BindingCatalog& catalog) {
    add_function(catalog, "validate_geometry", "geometry", &validate_geometry_py, pyb::arg("geometry"));
    add_function(catalog, "is_valid", "geometry", &is_valid_py, pyb::arg("geometry"));
    // The str default is made with the module: the catalog outlives the
    // interpreter and must hold no Python object.
    catalog.add_function("repair_geometry", [](pyb::module_& m) {
        return pyb::cpp_function(&repair_geometry_py, pyb::name("repair_geometry"), pyb::scope(m),
                                 pyb::arg("geometry"), pyb::kw_only(), pyb::arg("method") = "make_valid",
                                 pyb::doc(signature_doc("repair_geometry", "geometry, *, method=\"make_valid\"")
                                              .c_str()));
    });
}

}  // namespace qv::py::gis
