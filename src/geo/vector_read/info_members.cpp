/*
 * Looks up single members of an optional info object and answers a missing one with a fallback,
 * absent text or a count of 1, instead of an error.
 */
#include "geo/vector_read/info_members.hpp"

#include <limits>

#include "geo/vector_read/feature_values.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

std::optional<std::string> info_member_text(const nlohmann::json* info, std::string_view name) {
    const nlohmann::json* member = info != nullptr ? vector::geometry::json_member(*info, name) : nullptr;
    if (member == nullptr) return std::nullopt;
    return json_value_string(*member);
}

std::uint32_t info_layer_count(const nlohmann::json* info) {
    const nlohmann::json* member = info != nullptr ? vector::geometry::json_member(*info, "layer_count") : nullptr;
    if (member == nullptr) return 1;
    // Unsigned and signed integers are separate kinds here, so each is range-checked in its own
    // type before narrowing: 4294967295 fits, while 4294967296, -1 and the float 2.0 all give 1.
    if (member->is_number_unsigned()) {
        const auto count = member->get<std::uint64_t>();
        if (count <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(count);
    } else if (member->is_number_integer()) {
        const auto count = member->get<std::int64_t>();
        if (count >= 0 && count <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(count);
    }
    return 1;
}

}  // namespace qv::geo::vector_read
