// The named vector layers a scene is given for context (roads, water, land
// use, whatever the caller calls them): one GeoJSON file, one GeoJSON
// document, or a map of documents by name. Layers are examined only when
// selected, so a bad layer that nobody asks for costs nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

struct ContextLayer {
    nlohmann::json value;  // a GeoJSON object, unchecked until selected
    // A layer read from a file carries the CRS its read settled (none when
    // the file names none); a layer given in memory names its own in its
    // "crs" member, read when it is selected.
    bool read_from_file = false;
    std::optional<geo::crs::CrsSpec> file_crs;
};

// In ascending byte order of the names.
using ContextLayerMap = std::map<std::string, ContextLayer>;

// What the selected layer holds: its normalised features, their extent and
// the CRS the layer declares ({"code", "name"}; EPSG:4326, GeoJSON's
// default, when it declares none with an authority code).
struct ContextLayerContents {
    std::vector<nlohmann::json> features;
    std::optional<gis::Bounds> bounds;
    std::map<std::string, std::string> crs;
};

// GeoPackage sources need a vector backend this engine does not carry:
// BackendUnavailable "backend_unavailable: gdal-vector feature required for
// GPKG" for a path whose extension, in any case, is "gpkg".
gis::GisResult<void> refuse_geopackage_path(const std::filesystem::path& path);

// One layer named after the document's "name" text, else the file name
// without its extension, else "default"; read_vector's errors unchanged.
gis::GisResult<ContextLayerMap> context_layers_from_file(const std::filesystem::path& path);

// A document with a "type" string is the one layer "default"; any other
// object is a map of layers by member name (values kept as they are);
// anything else is InvalidArgument "invalid_argument: context vectors must
// be a path, GeoJSON, or dict of layers".
gis::GisResult<ContextLayerMap> context_layers_from_json(nlohmann::json document);

// {"crs": EPSG:4326 by name, "features", "type": "FeatureCollection"}.
nlohmann::json feature_collection(std::vector<nlohmann::json> features);

// Normalisation's and the CRS member's refusals are the result.
gis::GisResult<ContextLayerContents> context_layer_contents(const ContextLayer& layer);

}  // namespace qv::geo::scene_domain
