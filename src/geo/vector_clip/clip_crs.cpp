/*
 * Settles the single CRS of a clip region from the places that may state it. recorded_clip_crs
 * first merges the two statements inside the geometry document, then clip_crs_argument turns the
 * caller's JSON value into a spec, and resolve_clip_crs merges both results. An empty optional
 * means "not stated" throughout and becomes an error only at the very end, when neither side named
 * a CRS.
 */
#include "geo/vector_clip/clip_crs.hpp"

#include <string>
#include <utility>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_read/feature_values.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// Lifts a required spec into the optional form used here: a success always holds a value, and an
// error passes through unchanged.
vector_crs::OptionalCrs parsed(gis::GisResult<geo::crs::CrsSpec> spec) {
    if (!spec.ok()) return gis::fail(std::move(spec).error());
    return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
}

std::optional<std::string> dict_text(const json& object, const char* name) {
    const json* member = json_member(object, name);
    return member != nullptr ? vector_read::json_value_string(*member) : std::nullopt;
}

vector_crs::OptionalCrs crs_from_dict(const json& object) {
    // The name is checked before the code, so an object lacking both reports the name.
    std::optional<std::string> name = dict_text(object, "name");
    if (!name) return gis::fail(gis::GisError::invalid_crs("invalid_crs: CRS dict requires name"));
    std::optional<std::string> code = dict_text(object, "code");
    if (!code) return gis::fail(gis::GisError::invalid_crs("invalid_crs: CRS dict requires code"));
    return parsed(geo::crs::CrsSpec::from_parts(std::move(name), std::move(code), std::nullopt));
}

// The "info" record's CRS and the "crs" member's, merged under "clip".
vector_crs::OptionalCrs recorded_clip_crs(const json& clip_geometry) {
    std::optional<geo::crs::CrsSpec> recorded;
    const json* info = json_member(clip_geometry, "info");
    // An "info" member of another kind is skipped without error, leaving the "crs" member as the
    // geometry's one possible statement.
    if (info != nullptr && info->is_object()) {
        auto from_info = vector_crs::crs_spec_from_authority_wkt(json_member(*info, "crs_authority"), json_member(*info, "crs_wkt"));
        if (!from_info.ok()) return from_info;
        recorded = std::move(from_info).value();
    }
    auto declared = vector_read::geojson_crs(clip_geometry);
    if (!declared.ok()) return declared;
    return vector_crs::compatible_metadata_crs(std::move(recorded), std::move(declared).value(), "clip");
}

}  // namespace

vector_crs::OptionalCrs clip_crs_argument(const std::optional<json>& argument) {
    if (!argument || argument->is_null()) return std::optional<geo::crs::CrsSpec>();
    const json& value = *argument;
    // The unsigned test comes first because is_number_integer is also true for unsigned values,
    // and reading one above the int64 range as signed would change it. 4326 becomes "EPSG:4326".
    if (value.is_number_unsigned()) {
        return parsed(geo::crs::parse_crs_string("EPSG:" + std::to_string(value.get<std::uint64_t>())));
    }
    if (value.is_number_integer()) {
        // A JSON value built from a signed C++ integer lands here even when it is not negative, so
        // both signs need handling.
        const auto code = value.get<std::int64_t>();
        if (code < 0) return gis::fail(gis::GisError::invalid_crs("invalid_crs: EPSG code must be non-negative"));
        return parsed(geo::crs::parse_crs_string("EPSG:" + std::to_string(code)));
    }
    if (value.is_string()) return parsed(geo::crs::parse_crs_string(value.get_ref<const std::string&>()));
    if (value.is_object()) return crs_from_dict(value);
    return gis::fail(gis::GisError::invalid_crs("invalid_crs: CRS must be a string, integer, dict, or None"));
}

gis::GisResult<geo::crs::CrsSpec> resolve_clip_crs(const json& clip_geometry, const std::optional<json>& argument) {
    // The geometry's own record is read even when the caller names a CRS, so a malformed record
    // fails the call and is reported before a malformed argument.
    auto recorded = recorded_clip_crs(clip_geometry);
    if (!recorded.ok()) return gis::fail(std::move(recorded).error());
    auto named = clip_crs_argument(argument);
    if (!named.ok()) return gis::fail(std::move(named).error());
    auto merged = vector_crs::compatible_metadata_crs(std::move(named).value(), std::move(recorded).value(), "clip");
    if (!merged.ok()) return gis::fail(std::move(merged).error());
    if (!merged.value()) {
        return gis::fail(gis::GisError::missing_crs("missing_crs: clip geometry has no CRS metadata; provide clip_crs"));
    }
    return std::move(*merged.value());
}

}  // namespace qv::geo::vector_clip
