/*
 * Builds two things from a scene's JSON: building outlines with their bounds and CRS, and a height
 * for each feature. Loading turns a path or a document into one JSON value, treats it as CityJSON
 * or GeoJSON, reprojects if asked and measures the bounds last. Heights are a separate pass that
 * normalises its own document and leaves the choice of property to height_from_properties. The two
 * passes share no state.
 */
#include "geo/scene_domain/building_footprints.hpp"

#include <utility>
#include <nlohmann/json.hpp>

#include "geo/scene_domain/building_heights.hpp"
#include "geo/scene_domain/cityjson_footprints.hpp"
#include "geo/scene_domain/context_layers.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/geojson_text.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "geo/vector_reproject/vector_reproject.hpp"

namespace qv::geo::scene_domain {

namespace {

using nlohmann::json;

gis::GisResult<json> document_of(FootprintSource source) {
    // A document is moved out, not copied, which is why source is taken by value. A string is read
    // as a path, not as JSON text.
    if (auto* document = std::get_if<json>(&source)) return std::move(*document);
    const std::filesystem::path path(std::get<std::string>(source));
    QV_TRY(refuse_geopackage_path(path));
    auto text = vector_read::read_json_file_text(path);
    if (!text.ok()) return gis::fail(std::move(text).error());
    return vector_read::parse_json_document(text.value(), "malformed_payload: invalid vector JSON: ");
}

bool is_cityjson(const json& document) {
    if (!document.is_object()) return false;
    const auto type = document.find("type");
    // The string test must come before get_ref, which throws on a value of another type.
    return type != document.end() && type->is_string() && type->get_ref<const std::string&>() == "CityJSON";
}

// A null geometry, which GeoJSON allows, is not a footprint and is passed over without an error.
// So is a GeometryCollection, even one holding polygons.
bool is_footprint(const json& feature) {
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end() || !geometry->is_object()) return false;
    const auto type = geometry->find("type");
    if (type == geometry->end() || !type->is_string()) return false;
    const std::string& name = type->get_ref<const std::string&>();
    return name == "Polygon" || name == "MultiPolygon";
}

}  // namespace

gis::GisResult<BuildingFootprints> load_building_footprints(FootprintSource source, std::optional<geo::crs::CrsSpec> dst_crs) {
    auto parsed = document_of(std::move(source));
    if (!parsed.ok()) return gis::fail(std::move(parsed).error());
    json document = std::move(parsed).value();

    std::vector<json> features;
    // Stays empty for CityJSON, so a target CRS then ends in the reprojection's error and not in
    // unmoved coordinates labelled with the new CRS.
    std::optional<geo::crs::CrsSpec> crs;
    if (is_cityjson(document)) {
        auto buildings = cityjson_building_features(document);
        if (!buildings.ok()) return gis::fail(std::move(buildings).error());
        features = std::move(buildings).value();
    } else {
        // The CRS must be read first, because the document is moved into normalize_features below
        // and cannot be relied on afterwards.
        auto named = vector_read::geojson_crs(document);
        if (!named.ok()) return gis::fail(std::move(named).error());
        crs = std::move(named).value();
        auto normalized = vector_read::normalize_features(std::move(document));
        if (!normalized.ok()) return gis::fail(std::move(normalized).error());
        for (json& feature : normalized.value())
            if (is_footprint(feature)) features.push_back(std::move(feature));
    }
    if (features.empty())
        return gis::fail(gis::GisError::invalid_argument("empty_feature_set: no building footprints were found"));

    if (dst_crs) {
        auto moved = vector_reproject::reproject_vector(vector_reproject::VectorReprojectData{std::nullopt, std::move(crs), std::move(features)},
                                                        std::move(*dst_crs));
        if (!moved.ok()) return gis::fail(std::move(moved).error());
        features = std::move(moved.value().features);
        // The features are now in the target CRS, so the CRS reported with them has to change as
        // well.
        crs = std::move(moved.value().dst_crs);
    }
    BuildingFootprints out;
    // Measured after any reprojection, so that bounds and features are in the same CRS, and before
    // the features are moved away.
    out.bounds = vector_read::bounds_for_features(features);
    out.features = std::move(features);
    if (crs) out.crs = vector_crs::crs_json(*crs);
    return out;
}

gis::GisResult<BuildingHeights> extract_building_heights(const json& document, double default_height_m,
                                                         double level_height_m) {
    auto features = vector_read::normalize_features(document);
    if (!features.ok()) return gis::fail(std::move(features).error());
    BuildingHeights out;
    // Stands in for missing or null properties, so such a feature gets the default height without
    // a warning. It lives outside the loop because props refers to it.
    const json no_properties = json::object();
    // Each turn adds one entry to heights_m and one to attributes, so index i in both belongs to
    // normalised feature i. Geometry is not looked at, so a point counts here although
    // load_building_footprints drops it.
    for (const json& feature : features.value()) {
        const auto properties = feature.find("properties");
        const json& props = properties != feature.end() && properties->is_object() ? *properties : no_properties;
        auto height = height_from_properties(props, default_height_m, level_height_m);
        if (height.ok()) {
            out.heights_m.push_back(height.value().height_m);
            out.attributes.push_back(std::move(height.value().attribute));
            if (height.value().fallback) ++out.fallback_count;
            continue;
        }
        // An invalid height does not end the pass. A "height" of "tall" gives both warnings, the
        // default height and one more in fallback_count, which thus counts missing and invalid
        // heights alike.
        out.warnings.emplace_back("invalid_height", height.error().message(), "height");
        out.warnings.emplace_back("height_fallback", "height_fallback: using default building height", "height");
        out.heights_m.push_back(default_height_m);
        out.attributes.push_back("default");
        ++out.fallback_count;
    }
    return out;
}

}  // namespace qv::geo::scene_domain
