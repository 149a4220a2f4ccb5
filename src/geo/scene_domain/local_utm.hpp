// The WGS 84 / UTM zone of a scene: the zone whose band holds the centre of
// its area, without the exception zones of Norway and Svalbard, refused in
// the polar regions where UTM is not used.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

struct LocalUtm {
    std::uint32_t epsg = 0;  // 32600 + zone north, 32700 + zone south
    std::uint32_t zone = 0;  // 1 to 60
    bool north = true;       // the equator counts as north
    double center_lon = 0.0;
    double center_lat = 0.0;
    bool antimeridian = false;  // left > right: the area crosses it
};

// (left, bottom, right, top) in degrees. Refusals are InvalidBounds:
// "invalid_bounds: UTM is not valid for polar bounds" (top above 84 or
// bottom below -80, judged first), "invalid_bounds: bounds must be ordered
// as (left, bottom, right, top)".
gis::GisResult<LocalUtm> estimate_local_utm(const gis::Bounds& bounds);

// The bounds of the features' positions, or InvalidBounds
// "invalid_bounds: geometry has no bounds".
gis::GisResult<gis::Bounds> feature_bounds_for_utm(const std::vector<nlohmann::json>& features);

}  // namespace qv::geo::scene_domain
