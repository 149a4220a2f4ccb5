// The geoid's Python functions: EGM96 undulations, the two height
// conversions at a point, the whole-DEM conversion, and the Mars areoid's
// entry point (which refuses: its coefficients are not shipped). Checks and
// computations are the geoid library's; refusals arrive as ValueError, a
// broken embedded asset or the missing areoid as RuntimeError.
#include <cstddef>
#include <span>
#include <vector>

#include "geo/vertical_datum/dem_conversion.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"
#include "geo/vertical_datum/point_heights.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

namespace qv::py::geodesy {

namespace {

// Prose only, as in the texts that follow; add_documented combines it with the function's name and
// parameters.
constexpr const char* kGeoidDoc =
    "EGM96 geoid undulation N(lat, lon) in metres (degree/order 120 synthesis,\n"
    "NGA F477 convention, WGS84 ellipsoid).";
constexpr const char* kAreoidDoc =
    "GMM3 Mars areoid undulation above its reference ellipsoid, metres.\n\n"
    "This build does not ship the areoid coefficients: the call raises\n"
    "RuntimeError.";
constexpr const char* kToOrthometricDoc =
    "Convert an ellipsoidal height to an orthometric (EGM96) height:\n"
    "H = h \u2212 N(lat, lon). Returns metres.";
constexpr const char* kToEllipsoidalDoc =
    "Convert an orthometric (EGM96) height to an ellipsoidal height:\n"
    "h = H + N(lat, lon). Returns metres.";
constexpr const char* kDemDoc =
    "Convert a DEM of orthometric (EGM96) heights to ellipsoidal heights by\n"
    "adding N(lat, lon) per pixel. `bounds` is (left, bottom, right, top) in\n"
    "EPSG:4326 degrees; pixel centres are sampled. Returns float64.";

// A function whose docstring is its text signature followed by prose.
template <class F, class... Extra>
void add_documented(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn,
                    Extra... extra) {
    // The lambda runs later, when the catalog passes it a module, so it captures by value. For
    // name, params and prose that copies just the pointers: they must point to text that lives on,
    // as the string literals and constants used below do.
    catalog.add_function(name, [=](pyb::module_& m) {
        // The string from signature_doc is a temporary that lasts to the end of this full
        // expression. That is enough, because pybind11 copies the docstring while it creates the
        // function.
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), extra...,
                                 pyb::doc(signature_doc(name, params, prose).c_str()));
    });
}

// A new C-contiguous float64 array holding the DEM's values: the conversion
// then works on memory no other Python code can reach, without the lock.
pyb::array_t<double> contiguous_copy(const pyb::array_t<double, 0>& dem) {
    // Both extents are read without a check, so the caller must pass a two-dimensional array;
    // dem_to_ellipsoidal asks for exactly that when it converts its argument.
    const auto rows = dem.shape(0);
    const auto cols = dem.shape(1);
    pyb::array_t<double> out({rows, cols});
    // The dimension count is verified once here, and the element accesses below then skip bounds
    // checks. Going through indices instead of copying a block of memory respects the input's
    // strides, so a slice such as dem[::2] or a transposed array is read correctly.
    const auto in = dem.unchecked<2>();
    auto copy = out.mutable_unchecked<2>();
    for (pyb::ssize_t r = 0; r < rows; ++r) {
        for (pyb::ssize_t c = 0; c < cols; ++c) copy(r, c) = in(r, c);
    }
    return out;
}

// The order of steps saves work: both arguments and the bounds are checked before the DEM is
// copied, so a bad box costs no copy. The caller's array is never written to; the sums go into the
// copy, which is returned.
pyb::array_t<double> dem_to_ellipsoidal(const pyb::object& dem, const pyb::object& bounds) {
    const auto heights = typed_array_argument<double>(dem, "dem", 2);
    const std::vector<double> box = number_tuple_argument(bounds, "bounds", 4);
    // The four numbers are passed on in the order Python gives them: left, bottom, right, top.
    // Indexing up to 3 relies on the count of 4 requested in the line above.
    const geo::vertical_datum::GeographicBounds geographic{box[0], box[1], box[2], box[3]};
    unwrap(geo::vertical_datum::check_dem_bounds(geographic), ErrorText::Bare);
    pyb::array_t<double> out = contiguous_copy(heights);
    const auto rows = static_cast<std::size_t>(out.shape(0));
    const auto cols = static_cast<std::size_t>(out.shape(1));
    // One flat span can cover the whole grid because the copy is C-contiguous: the value at row r
    // and column c sits at r * cols + c, so with 4 columns, row 2 and column 1 is element 9. The
    // pointer is fetched while the lock is still held.
    const std::span<double> values(out.mutable_data(), rows * cols);
    // Declared outside the block so that the outcome survives the guard.
    Result<void> converted;
    {
        // From here to the end of the block only native values are used: the span, the sizes and
        // the bounds.
        ReleasedGil unlocked;
        converted = geo::vertical_datum::add_geoid_to_dem(values, rows, cols, geographic);
    }
    // Raising needs the lock, so the outcome is examined only after the block. On an error the
    // partly or wholly written copy is dropped and Python gets no array.
    unwrap(std::move(converted), ErrorText::Bare);
    return out;
}

#ifdef QUARVEX_TEST_HOOKS
// Test builds only: the synthesis of a model built from asset bytes the test
// chose (synthetic coefficients, damaged headers) through the same build as
// the embedded model, at each (latitude, longitude) pair.
pyb::list undulation_from_asset(const pyb::object& asset, const pyb::object& latitudes,
                                const pyb::object& longitudes) {
    const auto bytes = exact_bytes_argument(asset, "asset");
    const std::vector<double> lats = double_list_argument(latitudes, "latitudes");
    const std::vector<double> lons = double_list_argument(longitudes, "longitudes");
    // The loop below indexes both lists with one counter, so unequal lengths are refused first,
    // before any model is built.
    if (lats.size() != lons.size()) raise(Error::invalid_argument("latitudes and longitudes differ in length"));
    // Built once and used for all the pairs. A damaged asset raises here even when both lists are
    // empty; with a good asset, empty lists give an empty list.
    const auto model = unwrap(geo::vertical_datum::build_geoid_model(bytes), ErrorText::Bare);
    pyb::list out;
    for (std::size_t i = 0; i < lats.size(); ++i) out.append(geo::vertical_datum::undulation_deg(model, lats[i], lons[i]));
    return out;
}
#endif

}  // namespace

void contribute_geoid(BindingCatalog& catalog) {
    // This function and the three point functions after it follow one pattern: convert the
    // arguments in signature order, make a single library call, and let unwrap return the number
    // or raise. They ask for ErrorText::Bare, where the frame bindings ask for the full error
    // chain.
    add_documented(
        catalog, "geoid_undulation", "lat, lon", kGeoidDoc,
        [](const pyb::object& lat, const pyb::object& lon) {
            const double latitude = double_argument(lat, "lat");
            const double longitude = double_argument(lon, "lon");
            return unwrap(geo::vertical_datum::checked_geoid_undulation(latitude, longitude), ErrorText::Bare);
        },
        pyb::arg("lat"), pyb::arg("lon"));
    // The arguments are converted before the library is called, so one that cannot be converted is
    // reported as such and not hidden by the missing-coefficients error.
    add_documented(
        catalog, "areoid_undulation", "lat, lon", kAreoidDoc,
        [](const pyb::object& lat, const pyb::object& lon) {
            const double latitude = double_argument(lat, "lat");
            const double longitude = double_argument(lon, "lon");
            return unwrap(geo::vertical_datum::checked_areoid_undulation(latitude, longitude), ErrorText::Bare);
        },
        pyb::arg("lat"), pyb::arg("lon"));
    // Subtracts the undulation: where N is 30, an ellipsoidal height of 100 becomes 70. The height
    // is the first parameter, followed by latitude and then longitude.
    add_documented(
        catalog, "ellipsoidal_to_orthometric", "h_ellipsoidal, lat, lon", kToOrthometricDoc,
        [](const pyb::object& h_ellipsoidal, const pyb::object& lat, const pyb::object& lon) {
            const double height = double_argument(h_ellipsoidal, "h_ellipsoidal");
            const double latitude = double_argument(lat, "lat");
            const double longitude = double_argument(lon, "lon");
            return unwrap(geo::vertical_datum::ellipsoidal_to_orthometric(height, latitude, longitude), ErrorText::Bare);
        },
        pyb::arg("h_ellipsoidal"), pyb::arg("lat"), pyb::arg("lon"));
    // Adds the undulation back: with N = 30, a height of 70 becomes 100. The two conversions undo
    // each other only at the same latitude and longitude, up to rounding.
    add_documented(
        catalog, "orthometric_to_ellipsoidal", "h_orthometric, lat, lon", kToEllipsoidalDoc,
        [](const pyb::object& h_orthometric, const pyb::object& lat, const pyb::object& lon) {
            const double height = double_argument(h_orthometric, "h_orthometric");
            const double latitude = double_argument(lat, "lat");
            const double longitude = double_argument(lon, "lon");
            return unwrap(geo::vertical_datum::orthometric_to_ellipsoidal(height, latitude, longitude), ErrorText::Bare);
        },
        pyb::arg("h_orthometric"), pyb::arg("lat"), pyb::arg("lon"));
    add_documented(catalog, "dem_orthometric_to_ellipsoidal", "dem, bounds", kDemDoc, &dem_to_ellipsoidal,
                   pyb::arg("dem"), pyb::arg("bounds"));
#ifdef QUARVEX_TEST_HOOKS
    // Registered only in builds that define the test macro, matching the guard around the function
    // itself; the two conditions must stay the same or this line would name an undeclared
    // function.
    add_function(catalog, "_geoid_undulation_from_asset_for_test", "asset, latitudes, longitudes",
                 &undulation_from_asset, pyb::arg("asset"), pyb::arg("latitudes"), pyb::arg("longitudes"));
#endif
}

}  // namespace qv::py::geodesy
