/*
 * Gathers named GeoJSON layers from a file or an in-memory document, and later works out one
 * layer's features, extent and CRS. Both loaders produce the same map, but a file layer carries
 * the CRS settled by its read, whereas an in-memory layer is stored unexamined.
 * context_layer_contents does the deferred work and relies on the read_from_file flag to know
 * where the CRS comes from.
 */
#include "geo/scene_domain/context_layers.hpp"

#include <utility>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/read_vector.hpp"

namespace qv::geo::scene_domain {

namespace {

using nlohmann::json;

std::map<std::string, std::string> geojson_default_crs() { return {{"code", "4326"}, {"name", "EPSG"}}; }

// A "type" member that is not text does not count, so {"type": {...}} is treated as a map holding
// a layer called "type".
bool has_type_text(const json& document) {
    const auto type = document.find("type");
    return type != document.end() && type->is_string();
}

}  // namespace

gis::GisResult<void> refuse_geopackage_path(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".gpkg")
        return gis::fail(gis::GisError::backend_unavailable("backend_unavailable: gdal-vector feature required for GPKG"));
    return {};
}

gis::GisResult<ContextLayerMap> context_layers_from_file(const std::filesystem::path& path) {
    // Checked before reading, so a GeoPackage path gets this refusal whether or not the file
    // exists.
    QV_TRY(refuse_geopackage_path(path));
    auto read = vector_read::read_vector(path);
    if (!read.ok()) return gis::fail(std::move(read).error());
    vector_read::VectorReadResult& result = read.value();
    auto crs = vector_crs::crs_spec_from_vector_crs_fields(result.info);
    if (!crs.ok()) return gis::fail(std::move(crs).error());
    ContextLayerMap layers;
    // The true flag matters because feature_collection writes a fixed "crs" member; without it
    // that member would be read in place of the CRS kept here.
    layers.emplace(result.info.layer_name.value_or("default"),
                   ContextLayer{feature_collection(std::move(result.features)), true, std::move(crs).value()});
    return layers;
}

gis::GisResult<ContextLayerMap> context_layers_from_json(json document) {
    if (!document.is_object())
        return gis::fail(gis::GisError::invalid_argument(
            "invalid_argument: context vectors must be a path, GeoJSON, or dict of layers"));
    ContextLayerMap layers;
    if (has_type_text(document)) {
        layers.emplace("default", ContextLayer{std::move(document)});
        return layers;
    }
    // JSON objects keep their members in byte order of the names and
    // cannot repeat one, which is the order the map keeps too.
    for (auto& [name, value] : document.items()) layers.emplace(name, ContextLayer{std::move(value)});
    return layers;
}

json feature_collection(std::vector<json> features) {
    json collection = json::object();
    collection["crs"] = json{{"properties", {{"name", "EPSG:4326"}}}, {"type", "name"}};
    collection["features"] = json(std::move(features));
    collection["type"] = "FeatureCollection";
    return collection;
}

gis::GisResult<ContextLayerContents> context_layer_contents(const ContextLayer& layer) {
    auto features = vector_read::normalize_features(layer.value);
    if (!features.ok()) return gis::fail(std::move(features).error());
    std::optional<geo::crs::CrsSpec> declared = layer.file_crs;
    // For a file layer, an absent file_crs stays absent here and falls through to the default
    // below.
    if (!layer.read_from_file) {
        auto named = vector_read::geojson_crs(layer.value);
        if (!named.ok()) return gis::fail(std::move(named).error());
        declared = std::move(named).value();
    }
    ContextLayerContents contents;
    contents.features = std::move(features).value();
    // Measured on contents.features because the local result has just been moved from.
    contents.bounds = vector_read::bounds_for_features(contents.features);
    std::optional<std::map<std::string, std::string>> authority;
    if (declared) authority = geo::crs::authority_map(*declared);
    contents.crs = authority ? std::move(*authority) : geojson_default_crs();
    return contents;
}

}  // namespace qv::geo::scene_domain
