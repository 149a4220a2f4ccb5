// CrsTransform: a checked CRS pair as a Python class with no constructor
// (instances come from from_crs), moving points, 3D points and bounding boxes
// and listing the datum operations the pair implies; and the two functions
// kept for callers that expect an external projection library, which this
// engine does not have.
#include "geo/crs/bounds_transform.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/crs_transform.hpp"
#include "geo/crs/datum_steps.hpp"
#include "geo/crs/point_transform.hpp"
#include "geo/gis/affine.hpp"
#include "foundation/core/degradation.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"

namespace qv::py::gis {

namespace {

using geo::crs::CrsTransform;

// Both CRS values are read before either is checked for None, so a malformed dst_crs is reported
// ahead of a missing src_crs. The specs are moved into the transform, which the caller then owns.
CrsTransform from_crs(const pyb::object& src_crs, const pyb::object& dst_crs, const pyb::object& always_xy) {
    const bool xy = bool_argument(always_xy, "always_xy");
    auto source = extract_crs(src_crs);
    auto target = extract_crs(dst_crs);
    if (!source || !target) raise_gis_error(geo::gis::GisError::missing_crs("missing_crs: CRS argument is required"));
    return unwrap_gis(CrsTransform::create(std::move(*source), std::move(*target), xy));
}

// A CRS without an authority mapping gives None instead of an empty dict, so Python callers have
// to test for it before reading "name" or "code".
pyb::object authority_dict(const geo::crs::CrsSpec& spec) {
    const auto map = geo::crs::authority_map(spec);
    if (!map) return pyb::none();
    pyb::dict out;
    out["name"] = pyb::str(map->at("name"));
    out["code"] = pyb::str(map->at("code"));
    return out;
}

// Worked out again on each access, from the two specs alone, and returned as new dicts and lists
// that a caller may change without touching the transform. The order of the steps is kept, and a
// refusal from datum_steps is raised at the attribute access.
pyb::list datum_operations(const CrsTransform& t) {
    const auto steps = unwrap_gis(geo::crs::datum_steps(t.source(), t.target()));
    pyb::list out;
    for (const geo::crs::DatumStep& step : steps) {
        pyb::dict d;
        d["epsg_code"] = pyb::int_(step.epsg_code);
        d["name"] = pyb::str(step.name);
        d["method"] = pyb::str(step.method);
        d["method_epsg_code"] = pyb::int_(step.method_epsg_code);
        d["source_datum"] = pyb::str(std::string(step.source_datum()));
        d["target_datum"] = pyb::str(std::string(step.target_datum()));
        d["reverse"] = pyb::bool_(step.reverse);
        d["translation_m"] = pyb::list(pyb::make_tuple(step.translation_m[0], step.translation_m[1], step.translation_m[2]));
        d["accuracy_m"] = pyb::float_(step.accuracy_m);
        out.append(d);
    }
    return out;
}

// The four numbers are left, bottom, right, top, both going in and coming out. The box is
// validated before it is transformed, so a bad box is reported as such and not as a failure of the
// projection.
pyb::tuple transform_bounds(const CrsTransform& t, const pyb::object& bounds) {
    const auto n = number_tuple_argument(bounds, "bounds", 4);
    const geo::gis::Bounds box = unwrap_gis(geo::gis::affine::validate_bounds_tuple({n[0], n[1], n[2], n[3]}, false));
    // Corners only: one step per edge.
    const geo::gis::Bounds out = unwrap_gis(geo::crs::transform_bounds_densified(box, t.source(), t.target(), 1));
    return pyb::make_tuple(out.left, out.bottom, out.right, out.top);
}

// The class is registered once per process, on the first call, because pybind11 refuses to
// register the same C++ type twice. Later calls return the same object and do not look at `m`,
// which is why the lambda may capture it by reference.
pyb::object crs_transform_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // With no init defined, calling the class from Python raises TypeError, so from_crs is the
        // way to an instance. is_final also stops Python code from subclassing it.
        pyb::class_<CrsTransform> cls(m, "CrsTransform", pyb::is_final());
        cls.def_static("from_crs", &from_crs, pyb::arg("src_crs"), pyb::arg("dst_crs"), pyb::kw_only(),
                       pyb::arg("always_xy") = pyb::bool_(true),
                       "from_crs(src_crs, dst_crs, *, always_xy=True)\n--\n\n");
        // A label can fail to be made, so reading this property may raise, as may dst_crs and the
        // repr.
        cls.def_property_readonly("src_crs",
                                  [](const CrsTransform& t) { return unwrap_gis(geo::crs::canonical_label(t.source())); });
        cls.def_property_readonly("dst_crs",
                                  [](const CrsTransform& t) { return unwrap_gis(geo::crs::canonical_label(t.target())); });
        cls.def_property_readonly("src_authority", [](const CrsTransform& t) { return authority_dict(t.source()); });
        cls.def_property_readonly("dst_authority", [](const CrsTransform& t) { return authority_dict(t.target()); });
        cls.def_property_readonly("axis_order_policy", &CrsTransform::axis_order_policy);
        cls.def_property_readonly("datum_operations", &datum_operations,
                                  "EPSG datum operations this transform applies, in order (empty when\n"
                                  "both CRSs share a datum).");
        // The coordinates arrive as plain objects and not as double, so that double_argument
        // converts them and is given the argument's name. They are converted in order, so when
        // both are bad x is the one reported.
        cls.def(
            "transform_point",
            [](const CrsTransform& t, const pyb::object& x, const pyb::object& y) {
                const double vx = double_argument(x, "x");
                const double vy = double_argument(y, "y");
                const auto p = unwrap_gis(geo::crs::transform_point(t.source(), t.target(), vx, vy));
                return pyb::make_tuple(p.x, p.y);
            },
            pyb::arg("x"), pyb::arg("y"), "transform_point($self, x, y)\n--\n\n");
        // Takes the height along with the position through its own engine call. The result has
        // three values where transform_point gives two, so the two methods cannot stand in for
        // each other.
        cls.def(
            "transform_point3",
            [](const CrsTransform& t, const pyb::object& x, const pyb::object& y, const pyb::object& z) {
                const double vx = double_argument(x, "x");
                const double vy = double_argument(y, "y");
                const double vz = double_argument(z, "z");
                const auto p = unwrap_gis(geo::crs::transform_point3(t.source(), t.target(), vx, vy, vz));
                return pyb::make_tuple(p.x, p.y, p.z);
            },
            pyb::arg("x"), pyb::arg("y"), pyb::arg("z"), "transform_point3($self, x, y, z)\n--\n\n");
        cls.def("transform_bounds", &transform_bounds, pyb::arg("bounds"), "transform_bounds($self, bounds)\n--\n\n");
        cls.def("__repr__", [](const CrsTransform& t) { return unwrap_gis(t.repr()); });
        return pyb::object(cls);
    }();
    return type;
}

// Checks the arguments as a real reprojection would, then reports the
// missing capability both ways: as a degradation others can list, and as
// the error.
pyb::object reproject_coords(const pyb::object& coords, const pyb::object& from_crs, const pyb::object& to_crs) {
    // Each element has to be a sequence itself, read with a length of 2, and each of its members
    // has to convert to a number. The numbers are dropped, since only the checks matter. An empty
    // `coords` passes them and still ends in the error below.
    for (const pyb::object& pair : sequence_argument(coords, "coords")) {
        for (const pyb::object& number : sequence_argument(pair, "coords", 2)) (void)double_argument(number, "coords");
    }
    (void)text_argument(from_crs, "from_crs");
    (void)text_argument(to_crs, "to_crs");
    // Has to come before the raise, which leaves the function. Only calls whose arguments passed
    // the checks are recorded.
    record_degradation("feature_not_compiled", "geo.proj",
                       "PROJ-backed reprojection unavailable; results fall back to identity/string CRS compare");
    raise_exception(PyExc_RuntimeError, "PROJ feature not enabled");
}

}  // namespace

void contribute_crs_transform(BindingCatalog& catalog) {
    catalog.add_class("CrsTransform", &crs_transform_type);
    // The answer is a constant and agrees with reproject_coords, which raises for every call.
    // Callers can ask here first and avoid the error.
    add_documented_function(catalog, "proj_available", "", "Check if PROJ feature is available (for Python).",
                            []() { return false; });
    add_documented_function(catalog, "reproject_coords", "coords, from_crs, to_crs",
                            "Reproject coordinates from one CRS to another (Python binding).", &reproject_coords,
                            pyb::arg("coords"), pyb::arg("from_crs"), pyb::arg("to_crs"));
}

}  // namespace qv::py::gis
