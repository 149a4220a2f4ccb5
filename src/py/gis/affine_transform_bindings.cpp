// AffineTransform: the six-coefficient geotransform as a Python class with a
// validating constructor, its repr and three read-only properties. Nothing
// else: comparison and hashing are by identity.
#include <cmath>

#include "geo/gis/affine_transform.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::AffineTransform;

// Builds the class on the first call and returns the same object on later ones, so m is used only
// that first time. Being final, the class cannot be subclassed from Python.
pyb::object affine_transform_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<AffineTransform> cls(m, "AffineTransform", pyb::is_final(),
                                         "AffineTransform(a, b, c, d, e, f)\n--\n\n");
        cls.def(pyb::init([](const pyb::object& a, const pyb::object& b, const pyb::object& c, const pyb::object& d,
                             const pyb::object& e, const pyb::object& f) {
                    // Each argument converts in turn, a to f, before any is checked.
                    const double va = double_argument(a, "a");
                    // One statement per argument fixes the order, so with several bad arguments
                    // the earliest is the one reported. Converting inside the create call would
                    // not, as C++ leaves the evaluation order of function arguments open.
                    const double vb = double_argument(b, "b");
                    const double vc = double_argument(c, "c");
                    const double vd = double_argument(d, "d");
                    const double ve = double_argument(e, "e");
                    const double vf = double_argument(f, "f");
                    // create does the validating; unwrap_gis turns its error into a Python
                    // exception, so a refused transform never becomes an object.
                    return unwrap_gis(AffineTransform::create(va, vb, vc, vd, ve, vf));
                }),
                pyb::arg("a"), pyb::arg("b"), pyb::arg("c"), pyb::arg("d"), pyb::arg("e"), pyb::arg("f"),
                "__init__(self, a, b, c, d, e, f)\n--\n\n");
        cls.def("__repr__", &AffineTransform::repr);
        // Each read builds a new tuple, so Python code gets no way to alter the transform through
        // it.
        cls.def_property_readonly("coefficients", [](const AffineTransform& t) {
            const auto& k = t.coefficients();
            return pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
        },
                                  "The six coefficients (a, b, c, d, e, f): x = a*col + b*row + c, "
                                  "y = d*col + e*row + f.");
        // Square roots drop the sign: a north-up grid with a = 10 and e = -10 has the resolution
        // (10, 10).
        cls.def_property_readonly("resolution", [](const AffineTransform& t) {
            const auto r = t.resolution();
            return pyb::make_tuple(r.x, r.y);
        },
                                  "The pixel size (sqrt(a*a + d*d), sqrt(b*b + e*e)).");
        cls.def_property_readonly("rotated_or_sheared", &AffineTransform::rotated_or_sheared,
                                  "Whether b or d is non-zero (the grid is not north-up).");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Registers the function and not a finished type, so the class comes into being when
// affine_transform_type is called with a module.
void contribute_affine_transform(BindingCatalog& catalog) {
    catalog.add_class("AffineTransform", &affine_transform_type);
}

}  // namespace qv::py::gis
