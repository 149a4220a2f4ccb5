// The buildings of a scene: footprints read from GeoJSON or CityJSON (and
// moved into another CRS on request), and one height per building from its
// properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::scene_domain {

struct BuildingFootprints {
    std::vector<nlohmann::json> features;  // Polygon and MultiPolygon features, in source order
    std::optional<gis::Bounds> bounds;
    // {"authority", "source_kind": "vector", "wkt"} of the features' CRS;
    // none when it is unknown (CityJSON, or GeoJSON naming none).
    std::optional<nlohmann::json> crs;
};

// A path (read whole; GeoPackage refused before it is opened) or a parsed
// document. A CityJSON model ("type" "CityJSON") gives its buildings'
// footprints in an unknown CRS; GeoJSON its Polygon and MultiPolygon
// features in the CRS its "crs" member names. None left: InvalidArgument
// "empty_feature_set: no building footprints were found", before any
// reprojection; a target CRS with an unknown source CRS is the
// reprojection's MissingCrs.
using FootprintSource = std::variant<std::string, nlohmann::json>;
gis::GisResult<BuildingFootprints> load_building_footprints(FootprintSource source,
                                                            std::optional<geo::crs::CrsSpec> dst_crs);

struct BuildingHeights {
    std::vector<double> heights_m;
    std::vector<std::string> attributes;
    std::uint64_t fallback_count = 0;
    // Two per building whose height is invalid: "invalid_height" with the
    // reason, then "height_fallback".
    std::vector<gis::RasterWarning> warnings;
};

// Every feature of a GeoJSON document gets a height (height_from_properties,
// the default where its height is invalid). Only a document that does not
// normalise fails.
gis::GisResult<BuildingHeights> extract_building_heights(const nlohmann::json& features, double default_height_m,
                                                         double level_height_m);

}  // namespace qv::geo::scene_domain
