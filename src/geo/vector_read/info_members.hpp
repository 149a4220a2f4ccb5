// The members of an "info" object that earlier results carry (read
// leniently: the object comes from the caller and may hold anything).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::geo::vector_read {

// The member as text (strings as they are, other values as their compact
// JSON, null as absent); absent without an info object or the member.
std::optional<std::string> info_member_text(const nlohmann::json* info, std::string_view name);

// "layer_count" when it is a whole number a layer count can hold; 1
// otherwise.
std::uint32_t info_layer_count(const nlohmann::json* info);

}  // namespace qv::geo::vector_read
