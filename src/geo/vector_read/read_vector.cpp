#include "geo/vector_read/read_vector.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "formats/files/regular_file.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/gis/affine.hpp"
#include "geo/vector_read/column_filter.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/geojson_text.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_read/vector_path.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::gis {

namespace {

using nlohmann::json;

// The path's metadata, links followed. A path holding a NUL byte names no
// file (the system call would stop at the NUL and look at another one).
bool path_exists(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos) return false;
    struct stat status {};
    return ::stat(native.c_str(), &status) == 0;
}

GisResult<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = formats::read_regular_file(path.native(), kMaxGeoJsonFileBytes, "GeoJSON file");
    if (!bytes.ok()) {
        const Error& error = bytes.error();
        return fail(error.io_error() ? GisError::from_io(*error.io_error()) : GisError::io(error.message()));
    }
    if (!util::is_valid_utf8(bytes.value())) return fail(GisError::io("stream did not contain valid UTF-8"));
    return std::move(bytes).value();
}

GisResult<void> check_layer(const std::optional<std::string>& found, const std::string& requested) {
    if (found && *found == requested) return {};
    const std::string shown = found ? "Some(" + util::debug_quote(*found) + ")" : std::string("None");
    return fail(GisError::invalid_argument("missing_layer: GeoJSON source has layer " + shown + ", not " +
                                           util::debug_quote(requested)));
}

// Closed intervals: a shared edge or corner touches; NaN never does.
bool touches(const Bounds& box, const Bounds& geometry) {
    return box.right >= geometry.left && box.top >= geometry.bottom && geometry.right >= box.left &&
           geometry.top >= box.bottom;
}

bool feature_touches(const json& feature, const Bounds& box) {
    if (!feature.is_object()) return false;
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end()) return false;
    const auto bounds = geometry_bounds(*geometry);
    return bounds && touches(box, *bounds);
}

}  // namespace

GisResult<std::string> read_json_file_text(const std::filesystem::path& path) {
    if (!path_exists(path)) return fail(GisError::not_found(path));
    return read_text(path);
}

GisResult<VectorReadResult> read_vector(const std::filesystem::path& path, VectorReadOptions options) {
    if (!path_exists(path)) return fail(GisError::not_found(path));
    QV_TRY(validate_vector_path(path));
    auto text = read_text(path);
    if (!text.ok()) return fail(std::move(text).error());
    auto parsed = parse_geojson_text(text.value());
    if (!parsed.ok()) return fail(std::move(parsed).error());
    text.value() = std::string();  // the tree holds everything from here on
    json document = std::move(parsed).value();

    std::optional<std::string> layer_name = geojson_layer_name(path, document);
    if (options.layer) QV_TRY(check_layer(layer_name, *options.layer));

    // The CRS is read before the features are moved out of the document;
    // normalisation's refusals still come first.
    auto document_crs = geojson_crs(document);
    auto normalized = normalize_features(std::move(document));
    if (!normalized.ok()) return fail(std::move(normalized).error());
    if (!document_crs.ok()) return fail(std::move(document_crs).error());
    std::vector<json> features = std::move(normalized).value();
    const std::optional<crs::CrsSpec> crs = std::move(document_crs).value();

    if (options.bbox) {
        QV_TRY(affine::validate_bounds_tuple(*options.bbox, false));
        const Bounds box = *options.bbox;
        features.erase(std::remove_if(features.begin(), features.end(),
                                      [&](const json& feature) { return !feature_touches(feature, box); }),
                       features.end());
    }
    if (options.limit && *options.limit < features.size()) {
        features.resize(static_cast<std::size_t>(*options.limit));
    }
    if (options.columns) features = filter_columns(std::move(features), *options.columns);

    VectorReadResult result;
    if (features.empty()) {
        result.warnings.emplace_back("empty_feature_set", "vector source or filtered result has zero features",
                                     "features");
    }
    if (!crs) result.warnings.emplace_back("missing_crs", "vector source has no CRS metadata", "crs_wkt");

    VectorInfo& info = result.info;
    info.path = util::utf8_lossy(path.native());
    info.driver = "GeoJSON";
    info.layer_name = std::move(layer_name);
    info.layer_count = 1;
    info.feature_count = features.size();
    info.geometry_type = geometry_type_for_features(features);
    info.schema = infer_schema(features);
    info.bounds = bounds_for_features(features);
    if (crs) {
        info.crs_wkt = crs->wkt;
        info.crs_authority = crs::authority_map(*crs);
    }
    info.is_georeferenced = info.bounds.has_value() && (info.crs_wkt.has_value() || info.crs_authority.has_value());
    info.warnings = result.warnings;
    result.features = std::move(features);
    return result;
}

}  // namespace qv::gis
