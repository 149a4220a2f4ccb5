// terrain_shadow_mask and terrain_shadow_tip: the sun over a north-up
// EPSG:4326 DEM. The mask computes the sun at every sample on the CPU and
// traces each sample's ray towards it on the GPU; the tip finds, in closed
// form on the CPU, where one peak's shadow ends on the curved, refracting
// earth. Argument, solar-time, grid and model errors are ValueError; what
// the GPU analysis refuses or fails at is RuntimeError "shadow mask failed: ".
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "geo/solar/solar_position.hpp"
#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/effective_radius.hpp"
#include "geo/spheroid/geodesic.hpp"
#include "geo/spheroid/refraction_model.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/geodesy/solar_time_dict.hpp"
#include "py/geodesy/terrain_grid.hpp"
#include "terrain/analysis/viewshed/gpu/line_of_sight.hpp"

namespace qv::py::geodesy {

// Named, not anonymous: the bindings build in unity batches.
namespace shadow_binding {

namespace los = qv::terrain::analysis::viewshed;
using qv::py::geodesy::GridHeights;
using qv::py::geodesy::wrap_longitude_deg;

constexpr const char* kMaskDoc = "Direct curvature-aware terrain-to-sun visibility; true pixels are lit.";
constexpr const char* kTipDoc = "Closed-form curved-Earth mountain shadow terminus.";
// Whole literals: the catalog keeps the pointers until the module is built.
constexpr const char* kMaskParams =
    "dem, solar_time, bounds, height_system, *, earth_model=\"ellipsoid\", sphere_radius_m=6371008.8, "
    "refraction_model=\"bennett\", refraction_k=0.13";
// These defaults are only text for the catalog. The ones that take effect are the pyb::arg values
// in contribute_terrain_shadow, so both need the same change.
constexpr const char* kTipParams =
    "dem, peak_lat, peak_lon, solar_time, bounds, height_system, *, earth_model=\"ellipsoid\", "
    "sphere_radius_m=6371008.8, refraction_model=\"bennett\", refraction_k=0.13";
constexpr double kRadians = std::numbers::pi / 180.0;
// Semi-major axis in metres and flattening for the Geodesic objects of this file; EarthModel is
// built from its name instead.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
// Sun rays run a little past the grid's diagonal, so every ray leaves it.
constexpr double kRayReach = 1.01;

// Does not return, so callers may dereference a result right after a failed check has been sent
// here.
[[noreturn]] void refuse(const std::string& message) { raise_exception(PyExc_ValueError, message); }

// The keyword arguments both functions share, converted before any check.
struct ModelArguments {
    // Members are initialised in the order declared here, which also decides which bad argument is
    // reported first.
    std::string earth;
    double sphere_radius_m;
    std::string refraction;
    double refraction_k;

    ModelArguments(const pyb::object& earth_arg, const pyb::object& radius_arg, const pyb::object& refraction_arg,
                   const pyb::object& k_arg)
        : earth(text_argument(earth_arg, "earth_model")),
          sphere_radius_m(double_argument(radius_arg, "sphere_radius_m")),
          refraction(text_argument(refraction_arg, "refraction_model")),
          refraction_k(double_argument(k_arg, "refraction_k")) {}

    // The latitude is the caller's choice: the mask passes the observer's, the tip passes the
    // peak's.
    qv::geo::spheroid::EarthModel earth_model(double latitude_deg) const {
        auto model = qv::geo::spheroid::EarthModel::from_name(earth, latitude_deg, sphere_radius_m);
        if (!model.ok()) refuse(model.error());
        return *model;
    }
    // Pressure and temperature come from the solar time, so the ray's refraction and the sun's
    // position share one atmosphere.
    qv::geo::spheroid::RefractionModel refraction_model(const geo::solar::SolarTime& time) const {
        auto model = qv::geo::spheroid::RefractionModel::from_name(refraction, time.pressure_mbar, time.temperature_c,
                                                             refraction_k);
        if (!model.ok()) refuse(model.error());
        return *model;
    }
    // These two compare the raw text, so any name but "sphere" counts as an ellipsoid and any but
    // "none" as refracting. Call them after earth_model() and refraction_model(), which put the
    // names through from_name.
    bool sphere() const { return earth == "sphere"; }
    bool refracted() const { return refraction != "none"; }
};

geo::solar::SolarPosition sun_at(geo::solar::SolarTime time, double lat, double lon, double elevation_m) {
    // time is a copy, so the mask can reuse one SolarTime for all cells. The observer position
    // read from the mapping is replaced here and does not affect the sun.
    time.latitude = lat;
    time.longitude = lon;
    time.elevation_m = elevation_m;
    auto position = geo::solar::solar_position(time);
    if (!position.ok()) refuse(position.error().message());
    return *position;
}

// The longest diagonal of the grid, on the sphere or the WGS 84 ellipsoid.
double diagonal_m(const GridHeights& g, const ModelArguments& models) {
    // Brings an unwrapped edge such as 190 back to -170. The difference to a west of 170 is then
    // -340, whose cosine equals that of 20, so the spherical formula still holds.
    const double east = wrap_longitude_deg(g.east_local);
    if (models.sphere()) {
        const double n = g.north * kRadians, s = g.south * kRadians, dl = (east - g.west) * kRadians;
        // By symmetry both diagonals are equally long on a sphere, so one is enough. Rounding can
        // push the cosine just past 1, where acos would return NaN; the clamp prevents that.
        return std::acos(std::clamp(std::cos(dl) * std::cos(n) * std::cos(s) + std::sin(n) * std::sin(s), -1.0, 1.0)) *
               models.sphere_radius_m;
    }
    const qv::geo::spheroid::Geodesic wgs84(kWgs84A, kWgs84F);
    double longest = 0.0;
    for (const double d : {wgs84.inverse(g.north, g.west, g.south, east).s12,
                           wgs84.inverse(g.north, east, g.south, g.west).s12})
        if (d > longest) longest = d;
    return longest;
}

pyb::array_t<std::uint8_t> terrain_shadow_mask(const pyb::object& dem_arg, const pyb::object& solar_time_arg,
                                               const pyb::object& bounds_arg, const pyb::object& height_system_arg,
                                               const pyb::object& earth_arg, const pyb::object& radius_arg,
                                               const pyb::object& refraction_arg, const pyb::object& k_arg) {
    // All arguments are converted before any grid or model check, so a wrong type is reported
    // ahead of a wrong value.
    const auto dem = typed_array_argument<float>(dem_arg, "dem");
    const std::vector<double> bounds = number_tuple_argument(bounds_arg, "bounds", 4);
    const std::string height_system = text_argument(height_system_arg, "height_system");
    const ModelArguments models(earth_arg, radius_arg, refraction_arg, k_arg);
    const geo::solar::SolarTime time = geodesy::solar_time_from_dict(solar_time_arg);
    // Before the heights are copied and a sun position is spent per cell on
    // a grid the analysis refuses.
    if (dem.ndim() == 2) {
        // The shape is read only for a two-dimensional array; any other falls through to
        // terrain_grid_heights, which raises its ValueError.
        if (auto refusal = los::oversized_grid(static_cast<std::size_t>(dem.shape(1)),
                                               static_cast<std::size_t>(dem.shape(0))))
            raise_exception(PyExc_RuntimeError, "shadow mask failed: " + qv::Error::render(*refusal).display());
    }
    const GridHeights g = geodesy::terrain_grid_heights(dem, bounds, height_system);

    // One earth model, taken at the observer's latitude, serves the whole grid, while the sun is
    // computed afresh for each cell.
    const qv::geo::spheroid::EarthModel earth = models.earth_model(time.latitude);
    const qv::geo::spheroid::RefractionModel refraction = models.refraction_model(time);
    std::vector<std::array<float, 4>> inputs;
    // The loops below run row by row, so inputs[i] describes the same cell as g.heights[i].
    inputs.reserve(g.heights.size());
    for (std::uint32_t r = 0; r < g.rows; ++r) {
        const double lat = g.north - (r + 0.5) * g.pixel_lat;
        for (std::uint32_t c = 0; c < g.columns; ++c) {
            const double lon = wrap_longitude_deg(g.west + (c + 0.5) * g.pixel_lon);
            // The cell's height, already in the ellipsoidal system, is the elevation the sun is
            // computed for. If a single cell is refused, the whole mask fails.
            const auto sun = sun_at(time, lat, lon, g.heights[std::size_t{r} * g.columns + c]);
            // The apparent elevation includes refraction and so suits a bent ray; with the model
            // "none" the ray is straight and starts at the true elevation.
            const double elevation = models.refracted() ? sun.apparent_elevation_deg : sun.true_elevation_deg;
            // The four slots have no names, so their order matters: latitude, longitude, sun
            // azimuth, sun elevation, in radians. The arithmetic is done in double and narrowed
            // last.
            inputs.push_back({static_cast<float>(lat * kRadians), static_cast<float>(lon * kRadians),
                              static_cast<float>(sun.azimuth_deg * kRadians),
                              static_cast<float>(elevation * kRadians)});
        }
    }
    // There is no single observer, so its pixel and the two heights are zero and each cell's
    // direction comes from inputs. The reach is the diagonal plus one percent: 10000 m becomes
    // 10100 m. sphere_radius_m is 0 unless the earth is a sphere.
    const los::ViewshedParams params{
        .earth = earth,
        .refraction = refraction,
        .width = g.columns,
        .height = g.rows,
        .observer_x = 0.0f,
        .observer_y = 0.0f,
        .observer_height_m = 0.0f,
        .target_height_m = 0.0f,
        .max_distance_m = static_cast<float>(diagonal_m(g, models) * kRayReach),
        .observer_lat_rad = static_cast<float>(time.latitude * kRadians),
        .observer_lon_rad = static_cast<float>(time.longitude * kRadians),
        .west_deg = static_cast<float>(g.west),
        .north_deg = static_cast<float>(g.north),
        .pixel_lon_deg = static_cast<float>(g.pixel_lon),
        .pixel_lat_deg = static_cast<float>(g.pixel_lat),
        .sphere_radius_m = models.sphere() ? static_cast<float>(models.sphere_radius_m) : 0.0f,
    };
    auto lit = los::compute_shadow_mask(g.heights, inputs, params);
    if (!lit) raise_exception(PyExc_RuntimeError, "shadow mask failed: " + lit.error().display());
    // A new array is contiguous and row-major, so the flat index in the loop below addresses the
    // same cells as g.heights. The loop relies on the mask holding one value per cell.
    pyb::array_t<std::uint8_t> out({static_cast<pyb::ssize_t>(g.rows), static_cast<pyb::ssize_t>(g.columns)});
    std::uint8_t* cells = out.mutable_data();
    for (std::size_t i = 0; i < lit->size(); ++i) cells[i] = (*lit)[i] ? 1 : 0;
    return out;
}

// Bilinear height at a pixel, clamped to the grid's samples, in double precision.
double peak_height(const GridHeights& g, double px, double py) {
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<double>(g.heights[std::size_t{y} * g.columns + x]);
    };
    // The clamp comes before the cast, as converting a negative double to an unsigned integer is
    // undefined. For px = -0.3 the floor is -1, x0 becomes 0 and fx is clamped to 0, which gives
    // the first sample.
    const auto x0 = static_cast<std::uint32_t>(std::min<double>(g.columns - 1, std::max(0.0, std::floor(px))));
    const auto y0 = static_cast<std::uint32_t>(std::min<double>(g.rows - 1, std::max(0.0, std::floor(py))));
    // At the last column x1 equals x0, so nothing past the edge is read: with 4 columns and px =
    // 3.4 both are 3 and the weights blend a sample with itself.
    const std::uint32_t x1 = std::min(x0 + 1, g.columns - 1);
    const std::uint32_t y1 = std::min(y0 + 1, g.rows - 1);
    const double fx = std::min(1.0, std::max(0.0, px - x0));
    const double fy = std::min(1.0, std::max(0.0, py - y0));
    // Blends along x within the two rows, then along y. For px = 1.25 and py = 0 the result is
    // 0.75 of sample 1 plus 0.25 of sample 2 in the first row.
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

pyb::dict terrain_shadow_tip(const pyb::object& dem_arg, const pyb::object& peak_lat_arg,
                             const pyb::object& peak_lon_arg, const pyb::object& solar_time_arg,
                             const pyb::object& bounds_arg, const pyb::object& height_system_arg,
                             const pyb::object& earth_arg, const pyb::object& radius_arg,
                             const pyb::object& refraction_arg, const pyb::object& k_arg) {
    const auto dem = typed_array_argument<float>(dem_arg, "dem");
    const double peak_lat = double_argument(peak_lat_arg, "peak_lat");
    const double peak_lon = double_argument(peak_lon_arg, "peak_lon");
    const std::vector<double> bounds = number_tuple_argument(bounds_arg, "bounds", 4);
    const std::string height_system = text_argument(height_system_arg, "height_system");
    const ModelArguments models(earth_arg, radius_arg, refraction_arg, k_arg);
    const geo::solar::SolarTime time = geodesy::solar_time_from_dict(solar_time_arg);
    const GridHeights g = geodesy::terrain_grid_heights(dem, bounds, height_system);

    // Moves the peak into the grid's unwrapped longitudes: with west 170 and east_local 190, a
    // peak at -175 becomes 185 and lies inside.
    const double lon_local = peak_lon < g.west ? peak_lon + 360.0 : peak_lon;
    if (!(std::isfinite(peak_lat) && std::isfinite(peak_lon) && g.west <= lon_local && lon_local <= g.east_local &&
          g.south <= peak_lat && peak_lat <= g.north))
        refuse("peak must be finite and inside bounds");
    // Pixel coordinates are whole at sample centres, hence the half subtracted. A peak on the west
    // edge gives -0.5, which peak_height clamps to the first column. Rows count down from north.
    const double h = peak_height(g, (lon_local - g.west) / g.pixel_lon - 0.5, (g.north - peak_lat) / g.pixel_lat - 0.5);
    // At zero height the shadow would have no length. Writing the test as a negation refuses NaN
    // as well.
    if (!(h > 0.0)) refuse("peak elevation must be positive in the selected height system");

    const auto sun = sun_at(time, peak_lat, peak_lon, h);
    // The shadow points away from the sun: an azimuth of 135 gives 315, and 270 gives 450, reduced
    // to 90.
    const double bearing = std::fmod(sun.azimuth_deg + 180.0, 360.0);
    const qv::geo::spheroid::EarthModel earth = models.earth_model(peak_lat);
    const qv::geo::spheroid::RefractionModel refraction = models.refraction_model(time);
    const double launch = models.refracted() ? sun.apparent_elevation_deg : sun.true_elevation_deg;
    // A positive angle keeps the tangent positive, which both length formulas below divide by.
    if (!(launch > 0.0)) refuse("shadow tip is undefined when the selected solar launch angle is at or below the horizon");
    // The radius is taken along the shadow's bearing, since an ellipsoid curves differently in
    // each direction.
    auto radius = qv::geo::spheroid::effective_radius_m(earth, refraction, bearing);
    if (!radius.ok()) refuse(radius.error());
    const double r_eff = *radius;

    // The ray stands h - x·tan e + x²/(2·R_eff) above the ground at ground
    // distance x; the tip is the nearer root.
    const double t = std::tan(launch * kRadians);
    double length = 0.0;
    // An infinite radius removes the x² term and leaves flat ground: a 1000 m peak with the sun at
    // 45 degrees casts 1000 m.
    if (std::isinf(r_eff)) {
        length = h / t;
    } else {
        const double discriminant = t * t - 2.0 * h / r_eff;
        // With h = 1000, R_eff = 7000000 and tan e = 0.01, t² is 0.0001 but 2h/R_eff is about
        // 0.000286, so the ray never meets the ground. A ray that just touches it, with a
        // discriminant of zero, is refused too.
        if (!(discriminant > 0.0)) refuse("shadow ray does not re-intersect the effective Earth before the horizon");
        // Equals R_eff·(t - sqrt(discriminant)), rewritten so that no two nearly equal numbers are
        // subtracted. For h = 1000, t = 0.1 and R_eff = 7000000 it gives about 10072 m, against
        // 10000 m on flat ground.
        length = 2.0 * h / (t + std::sqrt(discriminant));
    }

    double tip_lat = 0.0;
    double tip_lon = 0.0;
    if (models.sphere()) {
        // The effective radius served only to find the length. Laying that length out on the
        // ground uses the sphere's real radius.
        const double delta = length / models.sphere_radius_m;
        const double phi1 = peak_lat * kRadians, lambda1 = peak_lon * kRadians, theta = bearing * kRadians;
        // Great-circle destination from a start, a bearing and an angular distance. The clamp
        // keeps rounding from pushing asin outside its domain.
        const double phi2 = std::asin(std::clamp(
            std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta), -1.0, 1.0));
        // Needs phi2 from the step above. atan2 keeps the correct quadrant, and as the sum may
        // pass 180 degrees the longitude is wrapped afterwards.
        const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                                    std::cos(delta) - std::sin(phi1) * std::sin(phi2));
        tip_lat = phi2 / kRadians;
        tip_lon = wrap_longitude_deg(lambda2 / kRadians);
    } else {
        // Solves the same problem on the ellipsoid, with the constants diagonal_m uses.
        const auto end = qv::geo::spheroid::Geodesic(kWgs84A, kWgs84F).direct(peak_lat, peak_lon, bearing, length);
        tip_lat = end.lat2;
        tip_lon = end.lon2;
    }
    pyb::dict out;
    out["bearing_deg"] = bearing;
    out["length_m"] = length;
    out["tip_lat"] = tip_lat;
    out["tip_lon"] = tip_lon;
    out["peak_height_m"] = h;
    // Infinite when the flat-ground branch was taken, so Python callers can receive inf here.
    out["effective_radius_m"] = r_eff;
    out["solar_azimuth_deg"] = sun.azimuth_deg;
    out["solar_apparent_elevation_deg"] = sun.apparent_elevation_deg;
    out["solar_launch_elevation_deg"] = launch;
    return out;
}

}  // namespace shadow_binding

void contribute_terrain_shadow(BindingCatalog& catalog) {
    // pybind11 pairs each pyb::arg with a C++ parameter by position. As every parameter is a
    // pyb::object, a swapped pair would still compile and just bind the wrong values.
    add_documented_function(catalog, "terrain_shadow_mask", shadow_binding::kMaskParams, shadow_binding::kMaskDoc,
                            &shadow_binding::terrain_shadow_mask, pyb::arg("dem"), pyb::arg("solar_time"),
                            pyb::arg("bounds"), pyb::arg("height_system"), pyb::kw_only(),
                            pyb::arg("earth_model") = "ellipsoid", pyb::arg("sphere_radius_m") = 6371008.8,
                            pyb::arg("refraction_model") = "bennett", pyb::arg("refraction_k") = 0.13);
    // Here peak_lat and peak_lon stand between dem and solar_time, so positional calls differ from
    // those of the mask. The model options are keyword-only in both.
    add_documented_function(catalog, "terrain_shadow_tip", shadow_binding::kTipParams, shadow_binding::kTipDoc,
                            &shadow_binding::terrain_shadow_tip, pyb::arg("dem"), pyb::arg("peak_lat"),
                            pyb::arg("peak_lon"), pyb::arg("solar_time"), pyb::arg("bounds"),
                            pyb::arg("height_system"), pyb::kw_only(), pyb::arg("earth_model") = "ellipsoid",
                            pyb::arg("sphere_radius_m") = 6371008.8, pyb::arg("refraction_model") = "bennett",
                            pyb::arg("refraction_k") = 0.13);
}

}  // namespace qv::py::geodesy
