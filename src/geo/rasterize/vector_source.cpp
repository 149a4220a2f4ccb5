#include "geo/rasterize/vector_source.hpp"

#include <string>
#include <utility>

#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"

namespace qv::geo::rasterize {

namespace {

const nlohmann::json* source_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// `document` is the source itself, or an rvalue of it whose features the
// normaliser may move out.
template <class Document>
gis::GisResult<VectorSource> resolve(const nlohmann::json& source, Document&& document) {
    auto features = vector_read::normalize_features(std::forward<Document>(document));
    if (!features) {
        gis::GisError error = std::move(features).error();
        // A source that is no GeoJSON is a geometry fault here, whatever
        // the normaliser calls it.
        if (error.kind() == gis::GisError::Kind::InvalidArgument) {
            return gis::fail(gis::GisError::invalid_geometry(error.message()));
        }
        return gis::fail(std::move(error));
    }
    if (features->empty()) {
        return gis::fail(gis::GisError::invalid_geometry("empty_feature_set: vector source has zero features"));
    }

    std::optional<geo::crs::CrsSpec> metadata_crs;
    if (const nlohmann::json* info = source_member(source, "info")) {
        auto from_info =
            vector_crs::crs_spec_from_authority_wkt(source_member(*info, "crs_authority"), source_member(*info, "crs_wkt"));
        if (!from_info) return gis::fail(std::move(from_info).error());
        metadata_crs = std::move(*from_info);
    }
    auto document_crs = vector_read::geojson_crs(source);
    if (!document_crs) return gis::fail(std::move(document_crs).error());
    auto crs = vector_crs::compatible_metadata_crs(std::move(metadata_crs), std::move(*document_crs), "source");
    if (!crs) return gis::fail(std::move(crs).error());
    if (!*crs) return gis::fail(gis::GisError::missing_crs("missing_crs: vector source has no CRS metadata"));
    return VectorSource{std::move(**crs), std::move(*features)};
}

}  // namespace

gis::GisResult<VectorSource> resolve_vector_source(const nlohmann::json& source) { return resolve(source, source); }

gis::GisResult<VectorSource> resolve_vector_source(nlohmann::json&& source) {
    // Only a collection's features are moved: its "info" and "crs" are read
    // after the normaliser, which would move a Feature or a bare geometry
    // whole.
    const nlohmann::json* type = source_member(source, "type");
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "FeatureCollection") {
        return resolve(source, source);
    }
    return resolve(source, std::move(source));
}

}  // namespace qv::geo::rasterize
