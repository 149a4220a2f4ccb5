// Land-cover class numbers: the cell counts of a categorical raster per
// class, and the text form of a class id a class table may be keyed by.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "geo/gis/raster_array.hpp"

namespace qv::geo::scene_domain {

struct ClassCounts {
    std::map<std::int64_t, std::uint64_t> counts;  // ascending by id
    // A cell whose class the (non-empty) table does not know.
    bool unknown_class = false;
};

// Every cell of every band: its value rounded to the nearest integer, halves
// away from zero, then limited to the signed 64-bit range. A NaN cell is
// not a class at all, so it is neither counted nor unknown.
ClassCounts count_classes(const gis::RasterArray& array, const std::map<std::int64_t, std::string>& table);

// An optional "+" or "-" and one or more ASCII digits, nothing else, within
// the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> parse_class_id(std::string_view text);

}  // namespace qv::geo::scene_domain
