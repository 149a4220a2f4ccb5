/*
 * Finds the extent of a coordinate array of any nesting, merges extents, and adds a warning unless
 * its code is already listed. The extent walk grows its result by merging in one position at a
 * time. Nothing is kept between calls.
 */
#include "geo/vector_reproject/reader_stand_ins.hpp"

#include <cmath>
#include <string>

namespace qv::gis {

namespace {

// A NaN gives way to the other number, whichever side it is on; std::min alone would depend on the
// argument order. Two NaNs give NaN.
double stand_in_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double stand_in_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

void stand_in_warning_once(std::vector<RasterWarning>& warnings, std::string_view code, std::string_view message,
                           std::string_view field) {
    for (const RasterWarning& w : warnings) {
        // The code alone decides: a later warning with another message or field is dropped too.
        if (w.code == code) return;
    }
    warnings.emplace_back(code, std::string(message), field);
}

Bounds stand_in_bounds_union(const Bounds& a, const Bounds& b) {
    return {stand_in_min(a.left, b.left), stand_in_min(a.bottom, b.bottom), stand_in_max(a.right, b.right),
            stand_in_max(a.top, b.top)};
}

// For [[3, 1], [2, 5]] the first position gives the box 3, 1, 3, 1 and the second widens it to 2,
// 1, 3, 5.
std::optional<Bounds> stand_in_coordinate_bounds(const nlohmann::json& coordinates) {
    std::optional<Bounds> out;
    std::vector<const nlohmann::json*> pending{&coordinates};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        if (!value->is_array()) continue;
        // Two leading numbers mark a position, as no geometry type is at hand to give the depth.
        // Further elements, such as a height, are ignored.
        if (value->size() >= 2 && (*value)[0].is_number() && (*value)[1].is_number()) {
            const double x = (*value)[0].get<double>();
            const double y = (*value)[1].get<double>();
            // A position that is not finite is left out as a whole, so its other coordinate does
            // not widen the box either.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const Bounds point{x, y, x, y};
            out = out ? stand_in_bounds_union(*out, point) : point;
            continue;
        }
        // Pushed in reverse so that the stack hands the elements back in source order.
        for (auto it = value->rbegin(); it != value->rend(); ++it) pending.push_back(&*it);
    }
    return out;
}

}  // namespace qv::gis
