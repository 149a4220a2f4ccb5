// The one lookup of a JSON object's member that the GeoJSON readers share.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::vector::geometry {

// The member, or null when the value is not an object or lacks it.
inline const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace qv::vector::geometry
