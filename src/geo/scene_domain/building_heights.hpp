// One height in metres for a building, from the properties map data gives
// it: explicit heights first (a present one decides, valid or not), then
// level counts (an unusable one is passed over), then the caller's default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

inline constexpr double kDefaultBuildingHeightM = 10.0;
inline constexpr double kDefaultLevelHeightM = 3.0;

struct BuildingHeight {
    std::string attribute;  // the property that gave the height, or "default"
    double height_m = 0.0;
    bool fallback = false;  // true only when the default was used
};

// "height", "building:height", "render_height", "roof:height" (numbers, or
// texts with an optional unit m/meter/meters/ft/feet), then
// "building:levels", "levels", "building:part:levels" times the level
// height. A failure is InvalidArgument whose message starts
// "invalid_height: ". A height or level count that overflows is refused as
// "inf" is: the height as invalid, the count as unusable; no infinite height
// is ever returned.
gis::GisResult<BuildingHeight> height_from_properties(const nlohmann::json& properties, double default_height_m,
                                                      double level_height_m);

// A height text in metres: a plain number, or a number and a unit word
// (further words ignored). Failures as above, before the positivity check.
gis::GisResult<double> parse_height_text(std::string_view text);

// The whole text (white space around it trimmed) as a decimal number with
// an optional sign, fraction and exponent; no infinities or NaN words, and
// nothing for a number that overflows to infinity (1e400).
std::optional<double> parse_plain_decimal(std::string_view text);

}  // namespace qv::geo::scene_domain
