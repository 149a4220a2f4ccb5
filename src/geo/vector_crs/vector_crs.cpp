/*
 * Turns CRS metadata from JSON members or a metadata record into CrsSpec values and reconciles
 * several of them into one. The readers prefer an authority to WKT and report an empty optional
 * when there is neither. Their results feed compatible_metadata_crs, which merge_feature_level_crs
 * applies feature by feature to a running value. An error stops the chain at once, whereas an
 * absent CRS just passes the other candidate through.
 */
#include "geo/vector_crs/vector_crs.hpp"

#include <string>

#include "foundation/util/unicode_text.hpp"
#include "geo/crs/crs_label.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_crs {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// Strings as they are, null as absent, anything else as its compact text
// (so a numeric code 4326 reads as "4326").
std::optional<std::string> member_text(const json& object, std::string_view name) {
    const json* value = json_member(object, name);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

}  // namespace

gis::GisResult<geo::crs::CrsSpec> parse_vector_crs_spec(std::string_view text) {
    auto spec = geo::crs::CrsSpec::from_string(std::string(text));
    // Only the refusal's message is kept; the error is made anew, so every failure here has the
    // one InvalidCrs kind.
    if (!spec.ok()) return gis::fail(gis::GisError::invalid_crs("invalid_crs: " + spec.error().message()));
    return std::move(spec).value();
}

OptionalCrs crs_spec_from_authority_wkt(const json* authority, const json* wkt) {
    if (authority != nullptr && authority->is_object()) {
        std::optional<std::string> name = member_text(*authority, "name");
        std::optional<std::string> code = member_text(*authority, "code");
        // Half an authority is treated as none: {"name": "EPSG", "code": null} falls through to
        // the WKT, while {"name": "EPSG", "code": 4326} is built from "EPSG" and "4326". Once both
        // are present, a refusal by from_parts is final and the WKT is not tried.
        if (name && code) {
            auto spec = geo::crs::CrsSpec::from_parts(std::move(name), std::move(code), std::nullopt);
            if (!spec.ok()) return gis::fail(std::move(spec).error());
            return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
        }
    }
    if (wkt != nullptr && wkt->is_string()) {
        const std::string& text = wkt->get_ref<const std::string&>();
        // Trimming only decides whether the text is blank; the WKT is passed on untrimmed.
        if (!foundation::util::trim_white_space(text).empty()) {
            auto spec = geo::crs::CrsSpec::from_parts(std::nullopt, std::nullopt, text);
            if (!spec.ok()) return gis::fail(std::move(spec).error());
            return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
        }
    }
    return std::optional<geo::crs::CrsSpec>();
}

OptionalCrs crs_spec_from_vector_crs_fields(const VectorCrsFields& info) {
    // A map that is present decides the outcome alone: one holding just "name" fails even when
    // crs_wkt is set.
    if (info.crs_authority) {
        const auto& map = *info.crs_authority;
        const auto name = map.find("name");
        if (name == map.end()) return gis::fail(gis::GisError::invalid_crs("invalid_crs: vector CRS authority is missing name"));
        const auto code = map.find("code");
        if (code == map.end()) return gis::fail(gis::GisError::invalid_crs("invalid_crs: vector CRS authority is missing code"));
        auto spec = geo::crs::CrsSpec::from_parts(name->second, code->second, std::nullopt);
        if (!spec.ok()) return gis::fail(std::move(spec).error());
        return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
    }
    // No blank test here, unlike the JSON reader: any text recorded, even an empty one, goes to
    // from_parts.
    if (info.crs_wkt) {
        auto spec = geo::crs::CrsSpec::from_parts(std::nullopt, std::nullopt, *info.crs_wkt);
        if (!spec.ok()) return gis::fail(std::move(spec).error());
        return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
    }
    return std::optional<geo::crs::CrsSpec>();
}

OptionalCrs compatible_metadata_crs(std::optional<geo::crs::CrsSpec> first, std::optional<geo::crs::CrsSpec> second,
                                    std::string_view label) {
    if (!first) return second;
    if (!second) return first;
    // Keeping the first matters when equivalent CRSs are written differently: the caller's earlier
    // candidate determines the authority and WKT reported later.
    if (first->equivalent_to(*second)) return first;
    auto first_label = geo::crs::canonical_label(*first);
    if (!first_label.ok()) return gis::fail(std::move(first_label).error());
    auto second_label = geo::crs::canonical_label(*second);
    if (!second_label.ok()) return gis::fail(std::move(second_label).error());
    return gis::fail(gis::GisError::crs_mismatch("crs_mismatch: " + std::string(label) + " CRS " + first_label.value() +
                                                 " conflicts with " + second_label.value()));
}

OptionalCrs merge_feature_level_crs(const std::vector<json>& features, std::optional<geo::crs::CrsSpec> initial) {
    // Holds the CRS agreed on so far. Starting from none, a first feature in EPSG:4326 sets it, a
    // second without a CRS leaves it alone, and a third in EPSG:3857 fails the merge.
    std::optional<geo::crs::CrsSpec> accumulator = std::move(initial);
    for (const json& feature : features) {
        if (!feature.is_object()) continue;
        const json* info = json_member(feature, "info");
        if (info == nullptr) continue;
        // An "info" that is no object yields two null pointers, which resolve to no CRS, so such a
        // feature neither sets nor contradicts anything.
        const json* authority = info->is_object() ? json_member(*info, "crs_authority") : nullptr;
        const json* wkt = info->is_object() ? json_member(*info, "crs_wkt") : nullptr;
        auto resolved = crs_spec_from_authority_wkt(authority, wkt);
        if (!resolved.ok()) return resolved;
        // The accumulator is moved from here and is not usable until the assignment below refills
        // it; the early return in between never reads it.
        auto merged = compatible_metadata_crs(std::move(accumulator), std::move(resolved).value(), "source");
        if (!merged.ok()) return merged;
        accumulator = std::move(merged).value();
    }
    return accumulator;
}

json crs_json(const geo::crs::CrsSpec& crs) {
    json out = json::object();
    const auto authority = geo::crs::authority_map(crs);
    // The explicit json(nullptr) keeps both keys in the document when a value is absent, so
    // readers find null and not a missing member.
    out["authority"] = authority ? json(*authority) : json(nullptr);
    out["source_kind"] = "vector";
    out["wkt"] = crs.wkt ? json(*crs.wkt) : json(nullptr);
    return out;
}

}  // namespace qv::geo::vector_crs
