/*
 * Reads a file twice through one open text: the first pass finds the members that describe the
 * layer, the second checks the text in full and takes each feature through normalisation, the
 * filters and the running summaries to the consumer. Refusals noticed early are set aside and
 * returned only after the second pass, so the order of errors does not depend on when each was
 * noticed. read_vector is the same read with a consumer that collects the features;
 * read_json_file_text stands apart and loads a whole file at once.
 */
#include "geo/vector_read/read_vector.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <span>
#include <string_view>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "formats/files/regular_file.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/gis/affine.hpp"
#include "geo/vector_read/column_filter.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/geojson_file.hpp"
#include "geo/vector_read/geojson_stream.hpp"
#include "geo/vector_read/geojson_text.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_read/vector_path.hpp"
#include "geo/vector_summary/coordinate_bounds.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;

// The path's metadata, links followed. A path holding a NUL byte names no
// file (the system call would stop at the NUL and look at another one).
bool path_exists(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos) return false;
    struct stat status {};
    // A failed call counts as no file whatever the reason, so a directory on the way that may not
    // be searched also gives false.
    return ::stat(native.c_str(), &status) == 0;
}

gis::GisResult<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = formats::files::read_regular_file(path.native(), kMaxGeoJsonFileBytes, "GeoJSON file");
    if (!bytes.ok()) {
        const Error& error = bytes.error();
        // A failure that carries a system error keeps it; one that has only a message becomes an
        // Io error with that message.
        return gis::fail(error.io_error() ? gis::GisError::from_io(*error.io_error()) : gis::GisError::io(error.message()));
    }
    if (!foundation::util::is_valid_utf8(bytes.value())) return gis::fail(gis::GisError::io("stream did not contain valid UTF-8"));
    return std::move(bytes).value();
}

gis::GisResult<void> check_layer(const std::optional<std::string>& found, const std::string& requested) {
    // A document without a layer name matches no request, so asking for a layer then fails with
    // None in the message.
    if (found && *found == requested) return {};
    const std::string shown = found ? "Some(" + foundation::util::debug_quote(*found) + ")" : std::string("None");
    return gis::fail(gis::GisError::invalid_argument("missing_layer: GeoJSON source has layer " + shown + ", not " +
                                                     foundation::util::debug_quote(requested)));
}

// Closed intervals: a shared edge or corner touches; NaN never does.
bool touches(const gis::Bounds& box, const gis::Bounds& geometry) {
    // Box (0, 0, 10, 10) and geometry (10, 5, 20, 8) touch, since 10 >= 10, 10 >= 5, 20 >= 0 and 8
    // >= 0 all hold; with a geometry left of 10.5 the first test fails.
    return box.right >= geometry.left && box.top >= geometry.bottom && geometry.right >= box.left &&
           geometry.top >= box.bottom;
}

bool feature_touches(const json& feature, const gis::Bounds& box) {
    if (!feature.is_object()) return false;
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end()) return false;
    // A geometry that yields no bounds touches no box, just as a missing one does: such a feature
    // is dropped when a box is given and kept when none is.
    const auto bounds = geometry_bounds(*geometry);
    return bounds && touches(box, *bounds);
}

gis::GisError consumer_stopped() { return gis::GisError::io("feature consumer stopped the read"); }

// The filters of a read applied to one normalised feature after another
// (box, then limit, then columns), and the summaries of the kept ones.
class FeatureCollector {
public:
    FeatureCollector(const VectorReadOptions& options, const std::function<bool(json&&)>& take)
        : options_(options), take_(take) {
        // The set holds views into the strings of options.columns, so the options must stay alive
        // and unchanged as long as the collector. An empty list still engages the set and is
        // therefore not the same as no list.
        if (options.columns) wanted_.emplace(options.columns->begin(), options.columns->end());
    }

    // False when the consumer stopped the read.
    bool add(json feature) {
        if (options_.bbox && !feature_touches(feature, *options_.bbox)) return true;
        // Features past the limit are dropped with true, not false: false would mean that the
        // consumer stopped, and would end the normalising of later features. With a limit of 2 and
        // five features that touch the box, the last three are still normalised but not counted. A
        // limit of 0 keeps none.
        if (options_.limit && count_ >= *options_.limit) return true;
        // Columns go before the schema is updated, so the schema describes the properties as
        // handed on and not those of the source.
        if (wanted_) filter_feature_columns(feature, *wanted_);
        ++count_;
        schema_.add(feature);
        const std::span<const json> one(&feature, 1);
        std::string type = vector_summary::geometry_type_for_features(one);
        // "Mixed" is final: a later type either equals it or differs and sets it again. An unset
        // type means that no feature was kept, which geometry_type() reports as "Empty".
        if (!geometry_type_) {
            geometry_type_ = std::move(type);
        } else if (*geometry_type_ != type) {
            geometry_type_ = "Mixed";
        }
        vector_summary::extend_bounds(bounds_, bounds_for_features(one));
        // The feature is moved away here, so every summary must have read it before this call.
        return take_(std::move(feature));
    }

    std::uint64_t count() const { return count_; }
    std::string geometry_type() const { return geometry_type_.value_or("Empty"); }
    std::vector<vector_info::SchemaField> schema() const { return schema_.finish(count_); }
    std::optional<gis::Bounds> bounds() const { return bounds_; }

private:
    const VectorReadOptions& options_;
    const std::function<bool(json&&)>& take_;
    std::optional<std::set<std::string_view>> wanted_;
    std::uint64_t count_ = 0;
    SchemaInference schema_;
    std::optional<std::string> geometry_type_;
    std::optional<gis::Bounds> bounds_;
};

}  // namespace

gis::GisResult<std::string> read_json_file_text(const std::filesystem::path& path) {
    if (!path_exists(path)) return gis::fail(gis::GisError::not_found(path));
    return read_text(path);
}

gis::GisResult<VectorReadResult> read_vector(const std::filesystem::path& path, VectorReadOptions options) {
    std::vector<json> features;
    // This consumer never stops the read. On failure the features gathered so far are dropped with
    // the local vector, so the caller sees either all of them or an error.
    auto streamed = read_vector_streamed(path, std::move(options), [&](json&& feature) {
        features.push_back(std::move(feature));
        return true;
    });
    if (!streamed.ok()) return gis::fail(std::move(streamed).error());
    VectorReadResult result;
    result.info = std::move(streamed.value().info);
    result.warnings = std::move(streamed.value().warnings);
    result.features = std::move(features);
    return result;
}

gis::GisResult<VectorStreamResult> read_vector_streamed(const std::filesystem::path& path, VectorReadOptions options,
                                                        const std::function<bool(json&&)>& take) {
    if (!path_exists(path)) return gis::fail(gis::GisError::not_found(path));
    QV_TRY(validate_vector_path(path));
    auto text = GeoJsonFileText::open(path, kMaxGeoJsonFileBytes, "GeoJSON file");
    if (!text.ok()) return gis::fail(std::move(text).error());
    auto skeleton = parse_geojson_skeleton(text.value());
    if (!skeleton.ok()) return gis::fail(std::move(skeleton).error());
    const json& members = skeleton.value().members;

    const std::optional<std::string> layer_name = geojson_layer_name(path, members);
    // The refusals the skeleton shows, in their order (layer, then what the
    // document is), wait for the parser: a fault of the text comes first.
    std::optional<gis::GisError> document_refusal;
    if (options.layer) {
        auto layer = check_layer(layer_name, *options.layer);
        if (!layer.ok()) document_refusal = std::move(layer).error();
    }
    // What the document is decides what the feature pass builds: the
    // elements of a FeatureCollection's (last) features array one by one,
    // or the whole of one Feature or bare geometry, which becomes the one
    // feature.
    const json* type = vector::geometry::json_member(members, "type");
    const std::string type_name = type != nullptr && type->is_string() ? type->get<std::string>() : std::string();
    const bool collection = type_name == "FeatureCollection";
    // Each check runs only while no earlier refusal is set, so the first one found is the one
    // reported.
    if (!document_refusal && (type == nullptr || !type->is_string())) {
        document_refusal = gis::GisError::invalid_argument("invalid_geometry: GeoJSON object requires a type string");
    }
    if (!document_refusal && collection && !skeleton.value().last_features_is_array) {
        document_refusal =
            gis::GisError::invalid_argument("invalid_geometry: FeatureCollection requires a features array");
    }
    const auto as_feature = [&](json&& value) -> gis::GisResult<json> {
        // A value of any other type string is taken as a bare geometry:
        // {"type":"Point","coordinates":[1,2]} becomes the geometry of a new Feature with empty
        // properties.
        if (collection || type_name == "Feature") return normalize_feature(std::move(value));
        json wrapped = json::object();
        wrapped["geometry"] = std::move(value);
        wrapped["properties"] = json::object();
        wrapped["type"] = "Feature";
        return wrapped;
    };

    // The result is kept, failed or not, and looked at again after the pass, because a feature
    // that does not normalise is reported before a bad CRS.
    auto document_crs = geojson_crs(members);
    std::optional<gis::GisError> box_refusal;
    if (options.bbox) {
        auto checked = gis::affine::validate_bounds_tuple(*options.bbox, false);
        if (!checked.ok()) box_refusal = std::move(checked).error();
    }
    // Every feature must normalise before the CRS and the box are refused;
    // nothing is handed on once either is known to be refused.
    const bool hand_on = document_crs.ok() && !box_refusal;
    // The collector keeps references to `options` and `take`; both are parameters of this function
    // and so outlive it.
    FeatureCollector collector(options, take);
    std::optional<gis::GisError> refusal;
    bool stopped = false;
    // With a refusal already known nothing needs building, but the pass still runs, since a fault
    // of the text takes precedence over that refusal.
    const GeoJsonBody body = document_refusal ? GeoJsonBody::Nothing
                             : collection     ? GeoJsonBody::FeatureElements
                                              : GeoJsonBody::WholeDocument;
    // False ends the building of features, not the check of the text. `refusal` and `stopped`
    // record which of the two causes it was, as the walk's own result does not tell them apart.
    auto walked = for_each_geojson_feature(text.value(), skeleton.value(), body, [&](json&& element) {
        auto feature = as_feature(std::move(element));
        if (!feature.ok()) {
            refusal = std::move(feature).error();
            return false;
        }
        if (!hand_on) return true;
        if (!collector.add(std::move(feature).value())) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (!walked.ok()) return gis::fail(std::move(walked).error());
    // The members came from one pass and the features from another, so they belong together only
    // if the file stayed the same. This is asked before any refusal drawn from its content is
    // reported.
    QV_TRY(text.value().unchanged());
    // The order of these returns is the order of refusals promised to callers: layer and document,
    // feature, CRS, box, and last the consumer's stop.
    if (document_refusal) return gis::fail(std::move(*document_refusal));
    if (refusal) return gis::fail(std::move(*refusal));
    if (!document_crs.ok()) return gis::fail(std::move(document_crs).error());
    if (box_refusal) return gis::fail(std::move(*box_refusal));
    if (stopped) return gis::fail(consumer_stopped());
    const std::optional<geo::crs::CrsSpec> crs = std::move(document_crs).value();

    VectorStreamResult result;
    if (collector.count() == 0) {
        result.warnings.emplace_back("empty_feature_set", "vector source or filtered result has zero features",
                                     "features");
    }
    if (!crs) result.warnings.emplace_back("missing_crs", "vector source has no CRS metadata", "crs_wkt");

    vector_info::VectorInfo& info = result.info;
    info.path = foundation::util::utf8_lossy(path.native());
    info.driver = "GeoJSON";
    info.layer_name = std::move(layer_name);
    info.layer_count = 1;
    info.feature_count = collector.count();
    info.geometry_type = collector.geometry_type();
    info.schema = collector.schema();
    info.bounds = collector.bounds();
    if (crs) {
        info.crs_wkt = crs->wkt;
        info.crs_authority = geo::crs::authority_map(*crs);
    }
    // Bounds come from the kept features, so a result filtered down to nothing is not
    // georeferenced even when the document names a CRS.
    info.is_georeferenced = info.bounds.has_value() && (info.crs_wkt.has_value() || info.crs_authority.has_value());
    // Copied last, once both warnings had their chance to be added; one appended later would be
    // missing from the record.
    info.warnings = result.warnings;
    return result;
}

}  // namespace qv::geo::vector_read
