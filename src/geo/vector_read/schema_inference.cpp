/*
 * Gathers, feature by feature, how often each property name occurs, whether it was null and which
 * kinds of value it held, then turns this into fields with a type and nullability. finish takes
 * the number of features from the caller, because a name absent from some of them shows only as a
 * count below that number. infer_schema runs both steps over a whole span.
 */
#include "geo/vector_read/schema_inference.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;

std::string_view kind_of(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "float";
        case json::value_t::string: return "string";
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        default: return "null";
    }
}

std::string type_name(const std::set<std::string_view>& kinds) {
    // Nulls never enter the set, so a property that was only ever null has no kinds. Integer with
    // float widens to float; other combinations, such as integer with string, are mixed.
    if (kinds.empty()) return "null";
    if (kinds.size() == 1) return std::string(*kinds.begin());
    if (kinds == std::set<std::string_view>{"float", "integer"}) return "float";
    return "mixed";
}

}  // namespace

void SchemaInference::add(const json& feature) {
    const json* properties = vector::geometry::json_member(feature, "properties");
    if (properties == nullptr || !properties->is_object()) return;
    for (const auto& [name, value] : properties->items()) {
        auto found = states_.find(name);
        if (found == states_.end()) found = states_.emplace(name, PropertyState{}).first;
        PropertyState& state = found->second;
        ++state.count;
        if (value.is_null()) {
            state.null_seen = true;
        } else {
            state.kinds.insert(kind_of(value));
        }
    }
}

std::vector<vector_info::SchemaField> SchemaInference::finish(std::size_t feature_count) const {
    std::vector<vector_info::SchemaField> schema;
    schema.reserve(states_.size());
    for (const auto& [name, state] : states_) {
        // A property that is 1, then 2.5, then missing from a third feature has both number kinds
        // and count 2, so it is a float and nullable, as 2 < 3.
        schema.push_back(vector_info::SchemaField{name, type_name(state.kinds), state.null_seen || state.count < feature_count,
                                                  std::nullopt, std::nullopt});
    }
    return schema;
}

std::vector<vector_info::SchemaField> infer_schema(std::span<const json> features) {
    SchemaInference inference;
    for (const json& feature : features) inference.add(feature);
    return inference.finish(features.size());
}

}  // namespace qv::geo::vector_read
