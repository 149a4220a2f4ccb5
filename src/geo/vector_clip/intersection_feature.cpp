/*
 * Builds one output feature from a pair by splitting the property names into left-only, right-only
 * and shared ones. Both inputs are only read; the merged properties grow in a separate object and
 * are attached once every insertion has succeeded.
 */
#include "geo/vector_clip/intersection_feature.hpp"

#include "geo/vector_read/feature_values.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// The pointer returned leads into the feature itself, so it is valid only while that feature lives
// unchanged. A null "properties" is refused just like a missing one.
gis::GisResult<const json*> object_properties(const json& feature) {
    const json* properties = feature.is_object() ? json_member(feature, "properties") : nullptr;
    if (properties == nullptr || !properties->is_object()) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: Feature properties must be an object"));
    }
    return properties;
}

// The members of `own` that `other` lacks; objects iterate in byte order of
// their names, so the group comes out ascending.
gis::GisResult<void> insert_unshared(json& merged, const json& own, const json& other) {
    for (const auto& [name, value] : own.items()) {
        // Only the name counts: a member that is null on the other side is still shared and gets a
        // suffix.
        if (other.contains(name)) continue;
        auto inserted = vector_read::insert_property(merged, name, value);
        if (!inserted.ok()) return inserted;
    }
    return {};
}

}  // namespace

gis::GisResult<json> intersection_feature(const json& left, const json& right, json geometry, const SuffixPair& suffixes) {
    json out = json::object();
    out["type"] = "Feature";
    out["geometry"] = std::move(geometry);
    auto left_properties = object_properties(left);
    if (!left_properties.ok()) return gis::fail(std::move(left_properties).error());
    auto right_properties = object_properties(right);
    if (!right_properties.ok()) return gis::fail(std::move(right_properties).error());
    const json& lhs = *left_properties.value();
    const json& rhs = *right_properties.value();

    json merged = json::object();
    auto left_only = insert_unshared(merged, lhs, rhs);
    if (!left_only.ok()) return gis::fail(std::move(left_only).error());
    auto right_only = insert_unshared(merged, rhs, lhs);
    if (!right_only.ok()) return gis::fail(std::move(right_only).error());
    // The unsuffixed names are already in place, so a generated name can run into one: left {"a":
    // 1, "a_left": 2} with right {"a": 3} and the suffix "_left" generates "a_left" a second time
    // and fails. Two equal suffixes fail on the first shared name, since both values would need
    // one key.
    for (const auto& [name, value] : lhs.items()) {
        const auto other = rhs.find(name);
        if (other == rhs.end()) continue;
        auto first = vector_read::insert_property(merged, name + suffixes.first, value);
        if (!first.ok()) return gis::fail(std::move(first).error());
        auto second = vector_read::insert_property(merged, name + suffixes.second, *other);
        if (!second.ok()) return gis::fail(std::move(second).error());
    }
    out["properties"] = std::move(merged);
    return out;
}

}  // namespace qv::geo::vector_clip
