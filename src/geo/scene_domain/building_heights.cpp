/*
 * Works out a building's height by trying property names in a fixed order: height keys, then level
 * keys, then the default. JSON numbers are taken directly, while texts go through
 * parse_height_text for heights and parse_plain_decimal for level counts, so a unit is understood
 * in the first and not in the second. Values that are not finite are refused on both routes.
 */
#include "geo/scene_domain/building_heights.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/util/number_text.hpp"

namespace qv::geo::scene_domain {

namespace {

using nlohmann::json;

// The order is the priority: the first key present decides, so moving an entry can change the
// height a building gets.
constexpr std::array<const char*, 4> kHeightKeys{"height", "building:height", "render_height", "roof:height"};
constexpr std::array<const char*, 3> kLevelKeys{"building:levels", "levels", "building:part:levels"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

gis::GisError invalid_height(std::string_view reason) {
    return gis::GisError::invalid_argument("invalid_height: " + std::string(reason));
}

// Compares lower-case words, so the caller has to lower the text first; "FT" as it stands has no
// factor.
std::optional<double> unit_factor(std::string_view unit) {
    if (unit == "m" || unit == "meter" || unit == "meters") return 1.0;
    if (unit == "ft" || unit == "feet") return 0.3048;
    return std::nullopt;
}

std::optional<double> json_number(const json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// A height or a count must be a number a building can have: a text or a
// number so large that it overflows is no more a height than "inf".
std::optional<double> finite(std::optional<double> value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_plain_decimal(std::string_view text) {
    return finite(foundation::util::parse_decimal_number(trimmed(text)));
}

gis::GisResult<double> parse_height_text(std::string_view text) {
    const std::string_view body = trimmed(text);
    if (auto plain = parse_plain_decimal(body)) return *plain;
    // The tokens are views into this string, so it must stay alive and unchanged while they are in
    // use. Lowering lets "M" match and leaves a number such as "1E3" the same.
    std::string lowered(body);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::vector<std::string_view> tokens;
    std::string_view rest = lowered;
    while (true) {
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) break;
        std::size_t length = 0;
        while (length < rest.size() && !is_space(rest[length])) ++length;
        // "40 FT high" gives "40" and "ft", hence 12.192 m. "40ft" stays one word and fails as an
        // invalid value, since white space must part number and unit.
        tokens.push_back(rest.substr(0, length));
        if (tokens.size() == 2) break;  // later words are ignored
        rest.remove_prefix(length);
    }
    // An empty or blank text ends up here.
    if (tokens.empty()) return gis::fail(invalid_height("height must include a value"));
    const std::optional<double> number = parse_plain_decimal(tokens[0]);
    if (!number) return gis::fail(invalid_height("height value is invalid"));
    const std::optional<double> factor = unit_factor(tokens.size() > 1 ? tokens[1] : std::string_view("m"));
    if (!factor) return gis::fail(invalid_height("unsupported height unit"));
    return *number * *factor;  // finite: neither factor is above 1
}

gis::GisResult<BuildingHeight> height_from_properties(const json& properties, double default_height_m,
                                                      double level_height_m) {
    // Gives null for an absent key. A key holding JSON null still gives a pointer, so it counts as
    // present.
    const auto member = [&](const char* key) -> const json* {
        if (!properties.is_object()) return nullptr;
        const auto it = properties.find(key);
        return it == properties.end() ? nullptr : &*it;
    };
    for (const char* key : kHeightKeys) {
        const json* value = member(key);
        if (value == nullptr) continue;
        double height = 0.0;
        if (auto number = json_number(*value)) {
            if (!std::isfinite(*number)) return gis::fail(invalid_height("height value is invalid"));
            height = *number;
        } else if (value->is_string()) {
            auto parsed = parse_height_text(value->get_ref<const std::string&>());
            if (!parsed.ok()) return gis::fail(std::move(parsed).error());
            height = parsed.value();
        } else {
            // A JSON null, boolean, array or object under a height key ends the search with an
            // error; later height keys and the level keys are not consulted.
            return gis::fail(invalid_height("height must be numeric"));
        }
        // Refuses zero and negatives. The negated form would catch NaN as well, which "height <=
        // 0.0" would let through.
        if (!(height > 0.0)) return gis::fail(invalid_height("height must be positive"));
        return BuildingHeight{key, height, false};
    }
    for (const char* key : kLevelKeys) {
        const json* value = member(key);
        if (value == nullptr) continue;
        std::optional<double> levels = json_number(*value);
        // A text has to be a bare number: "4" works, while "4 floors" leaves levels empty and the
        // loop goes on to the next key.
        if (!levels && value->is_string()) levels = parse_plain_decimal(value->get_ref<const std::string&>());
        // An unusable count gives way to the next; so does one whose height
        // overflows (1e308 levels of 3 m).
        if (!levels || !std::isfinite(*levels)) continue;
        // Zero or less is a readable count, so it fails and does not give way: "building:levels" 0
        // beside "levels" 4 is an error, not 12 m.
        if (!(*levels > 0.0)) return gis::fail(invalid_height("levels must be positive"));
        // Fractions are kept: 2.5 levels of 3 m give 7.5 m.
        const double height = *levels * level_height_m;
        if (!std::isfinite(height)) continue;
        return BuildingHeight{key, height, false};
    }
    // Reached when no height key is present and no level key gave a usable height, so an
    // unreadable level count ends here without an error.
    return BuildingHeight{"default", default_height_m, true};
}

}  // namespace qv::geo::scene_domain
