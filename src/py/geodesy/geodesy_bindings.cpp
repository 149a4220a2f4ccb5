// The geodesy functions: the registered bodies' constants, WGS 84
// geodetic/ECEF conversions and geodesics on the Earth, the Moon and Mars.
// Each converts its arguments, checks them, calls the geo libraries and
// builds the result; every refusal is a ValueError.
//
// The geoid and areoid functions (geoid_undulation, areoid_undulation,
// orthometric_to_ellipsoidal, ellipsoidal_to_orthometric and
// dem_orthometric_to_ellipsoidal) are contributed by their own binding file;
// the module places them between body_info and geodesic_inverse, and the
// DEM conversion last (registration_order.cpp).
#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "geo/spheroid/geodesic.hpp"
#include "geo/projection/body.hpp"
#include "geo/projection/geocentric.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::geodesy {

namespace {

// These texts hold prose only; the parameter list is given separately where each function is
// registered.
constexpr const char* kBodyInfoDoc = "Return the registered datum constants for Earth, Moon, or Mars.";
constexpr const char* kGeodesicInverseDoc =
    "Karney inverse geodesic on a registered planetary ellipsoid: distance and\n"
    "azimuths between two points. Returns\n"
    "{\"s12\": m, \"azi1\": deg, \"azi2\": deg, \"a12\": deg}.";
constexpr const char* kGeodesicDirectDoc =
    "Karney direct geodesic on a registered planetary ellipsoid: destination\n"
    "from start point, azimuth, and distance. Returns\n"
    "{\"lat2\": deg, \"lon2\": deg, \"azi2\": deg, \"a12\": deg}.";
constexpr const char* kWgs84ToEcefDoc =
    "WGS84 geodetic (lon, lat in degrees, ELLIPSOIDAL height in metres) →\n"
    "geocentric ECEF metres, full f64 (EPSG method 9602).";
constexpr const char* kEcefToWgs84Doc =
    "Geocentric ECEF metres → WGS84 geodetic (lon, lat degrees, ellipsoidal\n"
    "height metres), full f64.";

// Being noreturn, it lets callers go straight on to use a value after the check, with no else
// branch.
[[noreturn]] void refuse_value(const std::string& message) { raise_exception(PyExc_ValueError, message); }

// The registered body of that name, or the message naming what was asked.
const geo::projection::Body& body_named(const std::string& name) {
    // The lookup's error is the text put between the quotes of the message. On success the
    // reference is taken out of the wrapper that the result holds, so it does not point into the
    // local result.
    auto body = geo::projection::body(name);
    if (!body.ok()) refuse_value("unsupported body '" + body.error() + "'; expected earth, moon, or mars");
    return body.value().get();
}

// The equipotential surface a body's orthometric heights refer to.
pyb::object gravity_surface(const geo::projection::Body& body) {
    // Without a default label, compilers that warn about unhandled enumerators can point here when
    // a body kind is added. The Moon leaves the switch and gets None.
    switch (body.kind) {
        case geo::projection::BodyKind::Earth: return pyb::str("EGM96");
        case geo::projection::BodyKind::Mars: return pyb::str("Mars areoid");
        case geo::projection::BodyKind::Moon: break;
    }
    return pyb::none();
}

pyb::dict body_info(const pyb::object& name_arg) {
    const geo::projection::Body& body = body_named(text_argument(name_arg, "name"));
    pyb::dict out;
    out["name"] = body.name;
    out["semi_major_m"] = body.semi_major_m;
    // Derived from the two stored constants as b = a * (1 - f): with a = 1000 and f = 0.01 it
    // gives 990. A flattening of zero gives a sphere, with both axes equal.
    out["semi_minor_m"] = body.semi_major_m * (1.0 - body.flattening);
    out["flattening"] = body.flattening;
    out["prime_meridian_w0_deg"] = body.prime_meridian_w0_deg;
    out["rotation_rate_deg_per_day"] = body.rotation_rate_deg_per_day;
    out["gravity_surface"] = gravity_surface(body);
    return out;
}

// Built anew for each call from the body's axis and flattening, so no solver state is shared
// between calls.
geo::spheroid::Geodesic solver_for(const geo::projection::Body& body) {
    return geo::spheroid::Geodesic(body.semi_major_m, body.flattening);
}

void check_inverse_latitude(const char* name, double lat) {
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false, and the negation turns that into a refusal. Exactly 90 and -90 pass, 90.5 does not.
    if (!(std::abs(lat) <= 90.0)) {
        refuse_value(std::string("invalid_argument: ") + name + " must be in [-90, 90], got " + foundation::util::plain_number(lat));
    }
}

pyb::dict geodesic_inverse(const pyb::object& lat1_arg, const pyb::object& lon1_arg, const pyb::object& lat2_arg,
                           const pyb::object& lon2_arg, const pyb::object& body_arg) {
    // All five arguments are converted in signature order before any range is checked. With lat1 =
    // 100 and a lon2 that cannot be converted, the error is therefore about lon2.
    const double lat1 = double_argument(lat1_arg, "lat1");
    const double lon1 = double_argument(lon1_arg, "lon1");
    const double lat2 = double_argument(lat2_arg, "lat2");
    const double lon2 = double_argument(lon2_arg, "lon2");
    const std::string body_name = text_argument(body_arg, "body");
    check_inverse_latitude("lat1", lat1);
    check_inverse_latitude("lat2", lat2);
    // Longitudes have no range limit here, only finiteness: 540 goes on to the solver as it is.
    if (!std::isfinite(lon1) || !std::isfinite(lon2)) refuse_value("invalid_argument: longitudes must be finite");
    // The body is looked up last, so an unsupported name is reported only once the coordinates
    // have passed.
    const auto r = solver_for(body_named(body_name)).inverse(lat1, lon1, lat2, lon2);
    pyb::dict out;
    out["s12"] = r.s12;
    out["azi1"] = r.azi1;
    out["azi2"] = r.azi2;
    out["a12"] = r.a12;
    return out;
}

// Solves the opposite problem to geodesic_inverse, and its keys fit that function's: s12 and azi1
// from there, with the same start point and body, are the inputs here.
pyb::dict geodesic_direct(const pyb::object& lat1_arg, const pyb::object& lon1_arg, const pyb::object& azi1_arg,
                          const pyb::object& s12_arg, const pyb::object& body_arg) {
    const double lat1 = double_argument(lat1_arg, "lat1");
    const double lon1 = double_argument(lon1_arg, "lon1");
    const double azi1 = double_argument(azi1_arg, "azi1");
    const double s12 = double_argument(s12_arg, "s12");
    const std::string body_name = text_argument(body_arg, "body");
    // Before the body: a bad latitude is reported whatever the body.
    if (!(std::abs(lat1) <= 90.0) || !std::isfinite(lon1) || !std::isfinite(azi1) || !std::isfinite(s12)) {
        // One message covers the four checks and does not say which value failed, unlike the
        // inverse function, which names the latitude. Azimuth and distance need only be finite, so
        // a negative s12 also reaches the solver.
        refuse_value("invalid_argument: lat1 must be in [-90, 90]; lon1/azi1/s12 must be finite");
    }
    const auto r = solver_for(body_named(body_name)).direct(lat1, lon1, azi1, s12);
    pyb::dict out;
    out["lat2"] = r.lat2;
    out["lon2"] = r.lon2;
    out["azi2"] = r.azi2;
    out["a12"] = r.a12;
    return out;
}

// Longitude comes before latitude here, the reverse of the geodesic functions' order; swapping
// them by mistake often goes unnoticed, because many pairs are valid either way.
pyb::tuple wgs84_to_ecef(const pyb::object& lon_arg, const pyb::object& lat_arg, const pyb::object& h_arg) {
    const double lon = double_argument(lon_arg, "lon");
    const double lat = double_argument(lat_arg, "lat");
    const double h = double_argument(h_arg, "h");
    const auto xyz = geo::projection::wgs84_geodetic_to_ecef(lon, lat, h);
    // No range is tested in this binding: the conversion decides what it refuses, and its own text
    // becomes the ValueError.
    if (!xyz.ok()) refuse_value(xyz.error().display());
    return pyb::make_tuple(xyz->x, xyz->y, xyz->z);
}

pyb::tuple ecef_to_wgs84(const pyb::object& x_arg, const pyb::object& y_arg, const pyb::object& z_arg) {
    const double x = double_argument(x_arg, "x");
    const double y = double_argument(y_arg, "y");
    const double z = double_argument(z_arg, "z");
    const auto geodetic = geo::projection::wgs84_ecef_to_geodetic(x, y, z);
    if (!geodetic.ok()) refuse_value(geodetic.error().display());
    // The order is that of wgs84_to_ecef's parameters, so the tuple can be unpacked straight into
    // that function.
    return pyb::make_tuple(geodetic->lon, geodetic->lat, geodetic->height);
}

}  // namespace

// Each entry states its parameters twice: the text is what the documentation shows, and the
// pyb::arg list is what a call accepts. Names, order and defaults have to be changed in both.
void contribute_geodesy(BindingCatalog& catalog) {
    add_documented_function(catalog, "body_info", "name", kBodyInfoDoc, &body_info, pyb::arg("name"));
    // (geoid and areoid functions: their own file)
    add_documented_function(catalog, "geodesic_inverse", "lat1, lon1, lat2, lon2, *, body=\"earth\"", kGeodesicInverseDoc,
                   &geodesic_inverse, pyb::arg("lat1"), pyb::arg("lon1"), pyb::arg("lat2"), pyb::arg("lon2"),
                   pyb::kw_only(), pyb::arg("body") = pyb::str("earth"));
    // Everything after kw_only must be named in the call, so body cannot be passed as a fifth
    // positional argument. The default is a Python str because the function takes its arguments as
    // objects and converts them itself.
    add_documented_function(catalog, "geodesic_direct", "lat1, lon1, azi1, s12, *, body=\"earth\"", kGeodesicDirectDoc,
                   &geodesic_direct, pyb::arg("lat1"), pyb::arg("lon1"), pyb::arg("azi1"), pyb::arg("s12"),
                   pyb::kw_only(), pyb::arg("body") = pyb::str("earth"));
    // Leaving out h places the point on the ellipsoid itself, not at sea level, because the height
    // is ellipsoidal.
    add_documented_function(catalog, "wgs84_to_ecef", "lon, lat, h=0.0", kWgs84ToEcefDoc, &wgs84_to_ecef, pyb::arg("lon"),
                   pyb::arg("lat"), pyb::arg("h") = 0.0);
    add_documented_function(catalog, "ecef_to_wgs84", "x, y, z", kEcefToWgs84Doc, &ecef_to_wgs84, pyb::arg("x"),
                   pyb::arg("y"), pyb::arg("z"));
    // (dem_orthometric_to_ellipsoidal: the geoid functions' file)
}

}  // namespace qv::py::geodesy
