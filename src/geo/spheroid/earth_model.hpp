// The shape of the earth as line-of-sight work over terrain sees it: flat,
// a sphere of a given radius, or the WGS 84 ellipsoid at the observer's
// latitude (where the radius depends on the direction of the sight line).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/result.hpp"

namespace qv::geo::spheroid {

struct EarthModel {
    struct Flat {
        friend bool operator==(const Flat&, const Flat&) = default;
    };
    struct Sphere {
        double radius_m = 0.0;
        friend bool operator==(const Sphere&, const Sphere&) = default;
    };
    struct Wgs84Ellipsoid {
        double observer_latitude_deg = 0.0;  // geodetic
        friend bool operator==(const Wgs84Ellipsoid&, const Wgs84Ellipsoid&) = default;
    };
    std::variant<Flat, Sphere, Wgs84Ellipsoid> shape;

    // The model a Python caller names: "flat", "sphere" (with the sphere
    // radius), "wgs84" or "ellipsoid" (with the observer latitude), matched
    // exactly. The numbers are not checked here but where they are used.
    // Another name: the message `unsupported earth_model "name"`.
    static qv::Result<EarthModel, std::string> from_name(std::string_view name, double observer_latitude_deg,
                                                         double sphere_radius_m);

    friend bool operator==(const EarthModel&, const EarthModel&) = default;
};

}  // namespace qv::geo::spheroid
