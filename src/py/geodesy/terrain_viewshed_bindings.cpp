// terrain_viewshed: the GPU viewshed of a north-up EPSG:4326 DEM from
// Python. The binding checks the observer and bounds, computes every
// sample's geodesic displacement from the observer on the CPU (in double
// precision), converts orthometric heights when asked and runs the GPU
// analysis. Argument and model errors are ValueError; whatever the analysis
// refuses or fails at is RuntimeError "viewshed failed: " and its text.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/geodesic.hpp"
#include "geo/spheroid/refraction_model.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/geodesy/terrain_grid.hpp"
#include "terrain/analysis/viewshed/gpu/line_of_sight.hpp"

namespace qv::py::geodesy {

// Named, not anonymous: the bindings build in unity batches.
namespace viewshed_binding {

namespace los = qv::terrain::analysis::viewshed;

constexpr const char* kDoc = "Curvature- and refraction-aware GPU viewshed over a north-up EPSG:4326 DEM.";
// The WGS 84 semi-major axis in metres and, below it, the flattening. geodesic_positions measures
// with these two for every model that is not a sphere, whatever shape the model itself holds.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
constexpr double kRadians = std::numbers::pi / 180.0;
// 2^-20, about 9.5e-7, which is eight times the f32 epsilon of 2^-23. On a farthest distance of
// 100 km it adds about 0.095 m, where neighbouring f32 values lie about 0.008 m apart.
constexpr double kRangeWidening = 1.0 / (1 << 20);

// Relies on raise_exception throwing. Callers carry on without a return of their own:
// terrain_viewshed dereferences the earth and refraction results right after the check that ends
// here.
[[noreturn]] void refuse_value(const std::string& message) { raise_exception(PyExc_ValueError, message); }

using qv::py::geodesy::wrap_longitude_deg;

// The grid's outer edges with the east edge unwrapped past the antimeridian
// (east > west), and the observer's longitude unwrapped the same way.
struct LocalBounds {
    // Degrees. west stays within [-180, 180] while east may pass 180, so east - west is the width
    // of the box with no special case at the antimeridian.
    double west, south, east, north;
    // observer_lon lies between west and east, so it may pass 180 too. The pixel position needs it
    // in this form; the geodesics and the radian parameter wrap it first.
    double observer_lat, observer_lon;
};

// Comparisons are written so that a NaN anywhere fails them.
LocalBounds checked_bounds(double lat, double lon, const std::vector<double>& box) {
    // The four elements are read without a size check, so the caller must hand over exactly this
    // order and count; terrain_viewshed asks number_tuple_argument for 4.
    const double west = box[0], south = box[1], east = box[2], north = box[3];
    const auto refuse = [] {
        refuse_value("observer must be finite and inside local EPSG:4326 bounds spanning less than 180 degrees");
    };
    // Infinities fail here as well. With west and east both within 180 degrees of zero, adding a
    // single turn of 360 is enough for the unwrapping that follows.
    if (!(std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0 && std::abs(west) <= 180.0 && east >= -180.0 &&
          east <= 180.0))
        refuse();
    // An east edge at or below west means the box crosses the antimeridian: west 170 and east -170
    // give 190 and a span of 20. Equal edges give a span of 360, which the next check refuses.
    const double east_local = east <= west ? east + 360.0 : east;
    const double span = east_local - west;
    if (!(span > 0.0 && span < 180.0)) refuse();
    // north strictly above south keeps the pixel height positive, so the later divisions by it are
    // defined. A box from pole to pole, 180 degrees high, is refused.
    if (!(north > south && std::abs(south) <= 90.0 && std::abs(north) <= 90.0 && north - south < 180.0)) refuse();
    // The observer takes the same turn as the east edge: with west 170, a longitude of -175
    // becomes 185 and lies between 170 and 190. In a box from 10 to 20, a longitude of 5 becomes
    // 365 and fails the east test below.
    const double lon_local = lon < west ? lon + 360.0 : lon;
    if (!(south <= lat && lat <= north && west <= lon_local && lon_local <= east_local)) refuse();
    return {west, south, east_local, north, lat, lon_local};
}

// One (east, north) pair in metres per sample, in the same row-major order as the heights.
// farthest_m is the largest distance before narrowing to float; it sets the range when the caller
// gives none.
struct Positions {
    std::vector<std::array<float, 2>> east_north;
    double farthest_m = 0.0;
};

// Every sample centre's geodesic displacement from the observer, row by row
// from the north: a great circle on the sphere, the WGS 84 geodesic for the
// other models (the flat model drops only the vertical curvature).
Positions geodesic_positions(const LocalBounds& b, std::size_t rows, std::size_t cols, double pixel_lat,
                             double pixel_lon, const qv::geo::spheroid::EarthModel& earth, double sphere_radius_m) {
    Positions out;
    out.east_north.reserve(rows * cols);
    const double lat0 = b.observer_lat;
    const double lon0 = wrap_longitude_deg(b.observer_lon);
    const bool sphere = std::holds_alternative<qv::geo::spheroid::EarthModel::Sphere>(earth.shape);
    const qv::geo::spheroid::Geodesic wgs84(kWgs84A, kWgs84F);
    const double phi0 = lat0 * kRadians;
    for (std::size_t r = 0; r < rows; ++r) {
        // The bounds are outer edges, so the first centre lies half a pixel inside: with north 47
        // and a pixel of 0.5 degrees, row 0 is at 46.75 and row 1 at 46.25.
        const double lat = b.north - (static_cast<double>(r) + 0.5) * pixel_lat;
        for (std::size_t c = 0; c < cols; ++c) {
            const double lon = wrap_longitude_deg(b.west + (static_cast<double>(c) + 0.5) * pixel_lon);
            double s = 0.0;
            double azimuth = 0.0;
            if (sphere) {
                const double phi = lat * kRadians;
                // Both longitudes are wrapped, so their difference can be off by a full turn
                // across the antimeridian. That does no harm, as it is used only inside sine and
                // cosine.
                const double dlambda = (lon - lon0) * kRadians;
                // Rounding can push the sum slightly past 1 for a sample close to the observer,
                // and acos would then return NaN. The clamp keeps it in the domain.
                const double cos_sigma = std::clamp(
                    std::cos(phi0) * std::cos(phi) * std::cos(dlambda) + std::sin(phi0) * std::sin(phi), -1.0, 1.0);
                s = std::acos(cos_sigma) * sphere_radius_m;
                // The initial bearing at the observer, clockwise from north: the first argument is
                // the eastward part, the second the northward part.
                azimuth = std::atan2(std::sin(dlambda) * std::cos(phi),
                                     std::cos(phi0) * std::sin(phi) - std::sin(phi0) * std::cos(phi) * std::cos(dlambda));
            } else {
                // The inverse problem from observer to sample: s12 is the distance in metres and
                // azi1 the azimuth at the observer in degrees, hence the conversion. The order of
                // the points matters, since swapping them would give the bearing at the sample.
                const auto g = wgs84.inverse(lat0, lon0, lat, lon);
                s = g.s12;
                azimuth = g.azi1 * kRadians;
            }
            // Azimuth runs clockwise from north, so sine gives east and cosine north: 1000 m at 90
            // degrees becomes (1000, 0). The length of the pair is the geodesic distance again, up
            // to float rounding.
            out.east_north.push_back({static_cast<float>(s * std::sin(azimuth)), static_cast<float>(s * std::cos(azimuth))});
            if (s > out.farthest_m) out.farthest_m = s;
        }
    }
    return out;
}

// Copies a flat row-major result into a new NumPy array. The copy runs over the length of values
// and not over the shape, so values must hold exactly rows * cols elements.
pyb::array_t<float> float_grid(const std::vector<float>& values, pyb::ssize_t rows, pyb::ssize_t cols) {
    pyb::array_t<float> out({rows, cols});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// Converts every argument first, then checks bounds and grid shape, then builds the models and
// positions, and only then copies the heights and runs the analysis. Later steps use the unwrapped
// bounds from checked_bounds and never the raw tuples.
pyb::dict terrain_viewshed(const pyb::object& dem_arg, const pyb::object& observer_arg, const pyb::object& bounds_arg,
                           const pyb::object& height_system_arg, const pyb::object& observer_height_arg,
                           const pyb::object& target_height_arg, const pyb::object& max_distance_arg,
                           const pyb::object& earth_model_arg, const pyb::object& sphere_radius_arg,
                           const pyb::object& refraction_model_arg, const pyb::object& refraction_k_arg,
                           const pyb::object& pressure_arg, const pyb::object& temperature_arg) {
    const auto dem = typed_array_argument<float>(dem_arg, "dem");
    const std::vector<double> observer = number_tuple_argument(observer_arg, "observer", 2);
    const std::vector<double> box = number_tuple_argument(bounds_arg, "bounds", 4);
    const std::string height_system = text_argument(height_system_arg, "height_system");
    const float observer_height = float_argument(observer_height_arg, "observer_height");
    const float target_height = float_argument(target_height_arg, "target_height");
    // An empty optional stands for None and is kept apart from any number, because the default
    // range is known only after the positions are computed.
    const std::optional<double> max_distance =
        max_distance_arg.is_none() ? std::nullopt : std::optional<double>(double_argument(max_distance_arg, "max_distance"));
    const std::string earth_name = text_argument(earth_model_arg, "earth_model");
    const double sphere_radius_m = double_argument(sphere_radius_arg, "sphere_radius_m");
    const std::string refraction_name = text_argument(refraction_model_arg, "refraction_model");
    const double refraction_k = double_argument(refraction_k_arg, "refraction_k");
    const double pressure_mbar = double_argument(pressure_arg, "pressure_mbar");
    const double temperature_c = double_argument(temperature_arg, "temperature_c");

    const LocalBounds b = checked_bounds(observer[0], observer[1], box);
    constexpr auto kU32 = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    // The dimension count is tested first, since shape(1) exists only from two dimensions on. The
    // upper limits make the later casts of width and height to 32 bits lossless.
    if (dem.ndim() != 2 || dem.shape(0) < 2 || dem.shape(1) < 2 || dem.shape(0) > kU32 || dem.shape(1) > kU32)
        refuse_value("dem must be a two-dimensional array at least 2x2");
    const auto rows = static_cast<std::size_t>(dem.shape(0));
    const auto cols = static_cast<std::size_t>(dem.shape(1));
    // Before a geodesic per cell is spent on a grid the analysis refuses.
    if (auto refusal = los::oversized_grid(cols, rows))
        raise_exception(PyExc_RuntimeError, "viewshed failed: " + qv::Error::render(*refusal).display());

    auto earth = qv::geo::spheroid::EarthModel::from_name(earth_name, b.observer_lat, sphere_radius_m);
    if (!earth.ok()) refuse_value(earth.error());
    // Divided by the number of samples and not by one less, because the bounds are the outer
    // edges: 1 degree over 1000 rows is 0.001 degrees per pixel.
    const double pixel_lat = (b.north - b.south) / static_cast<double>(rows);
    const double pixel_lon = (b.east - b.west) / static_cast<double>(cols);
    Positions positions = geodesic_positions(b, rows, cols, pixel_lat, pixel_lon, *earth, sphere_radius_m);
    // Without a range every cell is in range: the farthest distance is
    // widened by a few f32 steps, since the shader measures each cell's
    // distance again from its rounded position and may find it a little
    // longer than the double-precision one.
    const double range_m = max_distance ? *max_distance : positions.farthest_m * (1.0 + kRangeWidening);

    auto refraction = qv::geo::spheroid::RefractionModel::from_name(refraction_name, pressure_mbar, temperature_c, refraction_k);
    if (!refraction.ok()) refuse_value(refraction.error());
    const bool sphere = std::holds_alternative<qv::geo::spheroid::EarthModel::Sphere>(earth->shape);
    // Positions are worked out in double and narrowed last. The 0.5 taken from observer_x and
    // observer_y puts whole numbers on sample centres: with west 10 and a pixel of 0.5 degrees, an
    // observer at 10.25 gets x = 0, and one on the west edge gets -0.5. The sphere radius is 0 for
    // the other models.
    const los::ViewshedParams params{
        .earth = *earth,
        .refraction = *refraction,
        .width = static_cast<std::uint32_t>(cols),
        .height = static_cast<std::uint32_t>(rows),
        .observer_x = static_cast<float>((b.observer_lon - b.west) / pixel_lon - 0.5),
        .observer_y = static_cast<float>((b.north - b.observer_lat) / pixel_lat - 0.5),
        .observer_height_m = observer_height,
        .target_height_m = target_height,
        .max_distance_m = static_cast<float>(range_m),
        .observer_lat_rad = static_cast<float>(b.observer_lat * kRadians),
        .observer_lon_rad = static_cast<float>(wrap_longitude_deg(b.observer_lon) * kRadians),
        .west_deg = static_cast<float>(b.west),
        .north_deg = static_cast<float>(b.north),
        .pixel_lon_deg = static_cast<float>(pixel_lon),
        .pixel_lat_deg = static_cast<float>(pixel_lat),
        .sphere_radius_m = sphere ? static_cast<float>(sphere_radius_m) : 0.0f,
    };

    // The heights are a separate vector, so adding the geoid undulations leaves the caller's array
    // alone. Ellipsoidal heights go on unchanged; a name other than the two known ones goes to
    // refuse_height_system.
    std::vector<float> heights = qv::py::geodesy::row_major_heights(dem);
    if (height_system == "orthometric_egm96") {
        qv::py::geodesy::add_geoid_undulations(heights, rows, cols, b.west, b.north, pixel_lon, pixel_lat);
    } else if (height_system != "ellipsoidal") {
        qv::py::geodesy::refuse_height_system(height_system);
    }

    // Heights and positions are matched by index: element r * cols + c of both belongs to row r,
    // column c. A change to the order in one has to be made in the other.
    auto result = los::compute_viewshed(heights, positions.east_north, params);
    if (!result) raise_exception(PyExc_RuntimeError, "viewshed failed: " + result.error().display());

    const auto shape_rows = static_cast<pyb::ssize_t>(rows);
    const auto shape_cols = static_cast<pyb::ssize_t>(cols);
    pyb::array_t<std::uint8_t> visibility({shape_rows, shape_cols});
    std::uint8_t* flags = visibility.mutable_data();
    // Writes plain 0 or 1 per sample. The loop follows the result's length, which must equal the
    // rows * cols allocated above.
    for (std::size_t i = 0; i < result->visible.size(); ++i) flags[i] = result->visible[i] ? 1 : 0;
    pyb::dict out;
    out["visibility"] = visibility;
    out["curvature_drop_m"] = float_grid(result->curvature_drop_m, shape_rows, shape_cols);
    out["refraction_gain_m"] = float_grid(result->refraction_gain_m, shape_rows, shape_cols);
    out["horizon_distance_m"] = float_grid(result->horizon_distance_m, shape_rows, shape_cols);
    return out;
}

}  // namespace viewshed_binding

void contribute_terrain_viewshed(BindingCatalog& catalog) {
    // The defaults stand twice, in the signature text and in the pyb::arg list, so a change to one
    // needs the same change in the other. The star in the text matches pyb::kw_only().
    add_documented_function(
        catalog, "terrain_viewshed",
        "dem, observer, bounds, height_system, *, observer_height=1.7, target_height=0.0, max_distance=None, "
        "earth_model=\"ellipsoid\", sphere_radius_m=6371008.8, refraction_model=\"bennett\", refraction_k=0.13, "
        "pressure_mbar=1013.25, temperature_c=15.0",
        viewshed_binding::kDoc, &viewshed_binding::terrain_viewshed, pyb::arg("dem"), pyb::arg("observer"), pyb::arg("bounds"), pyb::arg("height_system"),
        pyb::kw_only(), pyb::arg("observer_height") = 1.7, pyb::arg("target_height") = 0.0,
        pyb::arg("max_distance") = pyb::none(), pyb::arg("earth_model") = "ellipsoid",
        pyb::arg("sphere_radius_m") = 6371008.8, pyb::arg("refraction_model") = "bennett",
        pyb::arg("refraction_k") = 0.13, pyb::arg("pressure_mbar") = 1013.25, pyb::arg("temperature_c") = 15.0);
}

}  // namespace qv::py::geodesy
