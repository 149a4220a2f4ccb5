// The coordinate pairs the projections take and give: geographic longitude
// and latitude in degrees, and map coordinates in the unit of the
// ellipsoid's semi-major axis (metres for every built-in definition).
#pragma once

namespace qv::geo::projection {

struct LonLat {
    double lon = 0.0;
    double lat = 0.0;
};

struct ProjectedXY {
    double x = 0.0;
    double y = 0.0;
};

}  // namespace qv::geo::projection
