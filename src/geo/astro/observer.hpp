// A place of observation on the WGS 84 ellipsoid. Its validity (finite,
// latitude within ±90°, longitude within ±180°) is checked by the callers
// that take it from outside.
#pragma once

namespace qv::geo::astro {

struct Observer {
    double latitude_deg = 0.0;   // geodetic, north positive
    double longitude_deg = 0.0;  // east positive
    double height_m = 0.0;       // above the ellipsoid
};

}  // namespace qv::geo::astro
