#include "geo/vector_read/schema_inference.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "vector/geometry/json_member.hpp"

namespace qv::gis {

namespace {

using nlohmann::json;

struct PropertyState {
    std::size_t count = 0;
    std::set<std::string_view> kinds;
    bool null_seen = false;
};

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
    if (kinds.empty()) return "null";
    if (kinds.size() == 1) return std::string(*kinds.begin());
    if (kinds == std::set<std::string_view>{"float", "integer"}) return "float";
    return "mixed";
}

}  // namespace

std::vector<SchemaField> infer_schema(std::span<const json> features) {
    std::map<std::string, PropertyState> states;
    for (const json& feature : features) {
        const json* properties = vector::geometry::json_member(feature, "properties");
        if (properties == nullptr || !properties->is_object()) continue;
        for (const auto& [name, value] : properties->items()) {
            PropertyState& state = states[name];
            ++state.count;
            if (value.is_null()) {
                state.null_seen = true;
            } else {
                state.kinds.insert(kind_of(value));
            }
        }
    }
    std::vector<SchemaField> schema;
    schema.reserve(states.size());
    for (const auto& [name, state] : states) {
        schema.push_back(SchemaField{name, type_name(state.kinds), state.null_seen || state.count < features.size(),
                                     std::nullopt, std::nullopt});
    }
    return schema;
}

}  // namespace qv::gis
