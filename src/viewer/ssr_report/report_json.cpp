/*
 * Converts between measurements and report JSON. The readers take a possibly null pointer, so the
 * result of find_member can be handed to them unchecked.
 */
#include "viewer/ssr_report/report_json.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace qv::viewer::ssr_report {

Json metric_value(float value) {
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(static_cast<double>(value));
}

// The pointer refers into the object itself and is usable only while that member stays there.
const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

const Json* find_member(const Json* object, std::string_view key) {
    return object ? find_member(*object, key) : nullptr;
}

std::uint32_t counter_or_zero(const Json* value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (!value) return 0;
    std::uint64_t count = 0;
    // Unsigned is tested first because is_number_integer also holds for unsigned values, and a
    // large one would turn negative as int64. So 5000000000 gives 4294967295, and -1 gives 0.
    if (value->is_number_unsigned()) {
        count = value->get<std::uint64_t>();
    } else if (value->is_number_integer()) {
        const std::int64_t signed_count = value->get<std::int64_t>();
        if (signed_count < 0) return 0;
        count = static_cast<std::uint64_t>(signed_count);
    } else {
        return 0;
    }
    return static_cast<std::uint32_t>(count > kMax ? kMax : count);
}

float number_or_zero(const Json* value) {
    if (!value || !value->is_number()) return 0.0f;
    return static_cast<float>(value->get<double>());
}

std::optional<Json> take_member(Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(std::string(key));
    if (it == object.end()) return std::nullopt;
    // The value is moved out before the erase, which invalidates the iterator.
    Json taken = std::move(*it);
    object.erase(it);
    return taken;
}

}  // namespace qv::viewer::ssr_report
