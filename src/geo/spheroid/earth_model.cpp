/*
 * Maps a model name to its variant alternative, passing on only the number that alternative holds
 * and ignoring the other.
 */
#include "geo/spheroid/earth_model.hpp"

#include "foundation/util/debug_text.hpp"

namespace qv::geo::spheroid {

qv::Result<EarthModel, std::string> EarthModel::from_name(std::string_view name, double observer_latitude_deg,
                                                          double sphere_radius_m) {
    // The comparison is case-sensitive, so "Flat" ends in the error below.
    if (name == "flat") return EarthModel{Flat{}};
    if (name == "sphere") return EarthModel{Sphere{sphere_radius_m}};
    if (name == "wgs84" || name == "ellipsoid") return EarthModel{Wgs84Ellipsoid{observer_latitude_deg}};
    return qv::unexpected("unsupported earth_model " + foundation::util::debug_quote(name));
}

}  // namespace qv::geo::spheroid
