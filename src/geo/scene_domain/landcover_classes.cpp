/*
 * Counts the cells of a raster per class number and parses class numbers from text. Both work in
 * signed 64-bit ids, but out-of-range input differs: a cell value is clamped to the nearest limit,
 * whereas text is rejected.
 */
#include "geo/scene_domain/landcover_classes.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "geo/gis/raster_values.hpp"

namespace qv::geo::scene_domain {

namespace {

std::int64_t saturated_class_id(double value) {
    const double rounded = std::round(value);
    // 2^63 is the first double beyond the range; -2^63 itself is in it.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    // Casting a double outside the integer's range is undefined, so both limits, infinities
    // included, have to be handled before this point.
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

ClassCounts count_classes(const gis::RasterArray& array, const std::map<std::int64_t, std::string>& table) {
    ClassCounts out;
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    for (const double value : values) {
        // NaN compares false with both limits and would reach the cast, so it has to be skipped
        // first.
        if (std::isnan(value)) continue;
        const std::int64_t id = saturated_class_id(value);
        ++out.counts[id];
        // An empty table turns the check off, and once one unknown class is found no further
        // lookups are made.
        if (!table.empty() && !out.unknown_class && !table.contains(id)) out.unknown_class = true;
    }
    return out;
}

std::optional<std::int64_t> parse_class_id(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches empty text as well as a sign standing alone.
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        // A second sign, as in "+-5", is refused here; from_chars would otherwise accept the
        // minus.
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with the sign so that the most negative id fits.
    std::string signed_text = negative ? "-" : "";
    signed_text.append(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

}  // namespace qv::geo::scene_domain
