// How the verification report holds numbers and how its readers take them
// back. The report is a JSON document whose objects keep their members in
// ascending byte order of the keys (the ordered object of nlohmann::json),
// so a member set here lands where every rewrite of the file puts it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::viewer::ssr_report {

using Json = nlohmann::json;

// A single-precision measurement as stored: widened to double, so its text
// carries the widened digits (0.1f is 0.10000000149011612), and null when it
// is not finite, which JSON cannot hold.
Json metric_value(float value);

// The member of an object, or nothing (also when `object` is no object).
const Json* find_member(const Json& object, std::string_view key);
const Json* find_member(const Json* object, std::string_view key);

// A counter: a non-negative JSON integer, beyond 2^32 - 1 taken as that
// bound; anything else (absent, a float such as 100.0, negative, text) is 0.
std::uint32_t counter_or_zero(const Json* value);

// Any JSON number, through double to float (the nearest float, an infinity
// beyond the float range); anything else is 0.
float number_or_zero(const Json* value);

// Removes the member and hands back its value, or nothing when absent.
std::optional<Json> take_member(Json& object, std::string_view key);

}  // namespace qv::viewer::ssr_report
