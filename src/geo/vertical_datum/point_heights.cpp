/*
 * Checks arguments before any synthesis runs and hands back refusals as error values. The two
 * undulation functions share one point test and a refusal that quotes the coordinates. The two
 * height conversions go through checked_height_point, whose refusal has a fixed text, and both use
 * the Earth geoid. Errors from the synthesis pass through unchanged.
 */
#include "geo/vertical_datum/point_heights.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "geo/vertical_datum/areoid.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"

namespace qv::geo::vertical_datum {

namespace {

// NaN fails both comparisons, so it is refused like any latitude off the globe.
bool valid_point(double latitude_deg, double longitude_deg) {
    // Both poles are accepted. Longitude is neither limited nor wrapped here, so 370 goes on as
    // given.
    return std::fabs(latitude_deg) <= 90.0 && std::isfinite(longitude_deg);
}

Error point_refusal(double latitude_deg, double longitude_deg) {
    return Error::invalid_argument("invalid_argument: latitude must be in [-90, 90] and longitude finite, got (" +
                                   foundation::util::plain_number(latitude_deg) + ", " + foundation::util::plain_number(longitude_deg) + ")");
}

Result<double> checked_height_point(double height_m, double latitude_deg, double longitude_deg) {
    if (!std::isfinite(height_m) || !valid_point(latitude_deg, longitude_deg)) {
        return unexpected(
            Error::invalid_argument("invalid_argument: height must be finite, latitude in [-90, 90], longitude finite"));
    }
    return undulation_deg(latitude_deg, longitude_deg);
}

}  // namespace

Result<double> checked_geoid_undulation(double latitude_deg, double longitude_deg) {
    if (!valid_point(latitude_deg, longitude_deg)) return unexpected(point_refusal(latitude_deg, longitude_deg));
    return undulation_deg(latitude_deg, longitude_deg);
}

Result<double> checked_areoid_undulation(double latitude_deg, double longitude_deg) {
    if (!valid_point(latitude_deg, longitude_deg)) return unexpected(point_refusal(latitude_deg, longitude_deg));
    return areoid_undulation_deg(latitude_deg, longitude_deg);
}

Result<double> ellipsoidal_to_orthometric(double ellipsoidal_m, double latitude_deg, double longitude_deg) {
    auto undulation = checked_height_point(ellipsoidal_m, latitude_deg, longitude_deg);
    if (!undulation) return undulation;
    // With an undulation of -30 m, an ellipsoidal height of 100 m becomes 100 - (-30) = 130 m;
    // orthometric_to_ellipsoidal takes it back with 130 + (-30) = 100 m.
    return ellipsoidal_m - *undulation;
}

Result<double> orthometric_to_ellipsoidal(double orthometric_m, double latitude_deg, double longitude_deg) {
    auto undulation = checked_height_point(orthometric_m, latitude_deg, longitude_deg);
    if (!undulation) return undulation;
    return orthometric_m + *undulation;
}

}  // namespace qv::geo::vertical_datum
