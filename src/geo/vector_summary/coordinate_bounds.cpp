/*
 * Computes the x, y extent of nested GeoJSON coordinates and merges extents. The walk finds
 * positions at any depth and feeds each, as a box of zero size, through the same union that joins
 * whole extents, so both treat NaN alike. An absent optional means nothing has been seen yet.
 */
#include "geo/vector_summary/coordinate_bounds.hpp"

#include <cmath>
#include <vector>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_summary {

namespace {

using nlohmann::json;

// The smaller (or larger) of the two; NaN loses to a number.
double min_of(double held, double more) { return std::isnan(held) || more < held ? more : held; }
// A NaN in "more" fails the comparison and leaves "held" in place; only two NaNs give NaN.
double max_of(double held, double more) { return std::isnan(held) || more > held ? more : held; }

bool is_position(const json& array) { return array.size() >= 2 && array[0].is_number() && array[1].is_number(); }

void add_position(const json& position, std::optional<gis::Bounds>& bounds) {
    const double x = position[0].get<double>();
    const double y = position[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!bounds) {
        bounds = gis::Bounds{x, y, x, y};
        return;
    }
    bounds = union_bounds(*bounds, gis::Bounds{x, y, x, y});
}

}  // namespace

void collect_coordinate_bounds(const json& value, std::optional<gis::Bounds>& bounds) {
    // The stack holds pointers into "value", so nothing may alter it during the walk. For
    // [[3,4],[1,9]] the result is left 1, bottom 4, right 3, top 9.
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* current = pending.back();
        pending.pop_back();
        if (!current->is_array()) continue;
        if (is_position(*current)) {
            add_position(*current, bounds);
            continue;
        }
        // Pushed in reverse so that elements are visited in order.
        for (auto it = current->rbegin(); it != current->rend(); ++it) pending.push_back(&*it);
    }
}

gis::Bounds union_bounds(const gis::Bounds& a, const gis::Bounds& b) {
    return {min_of(a.left, b.left), min_of(a.bottom, b.bottom), max_of(a.right, b.right), max_of(a.top, b.top)};
}

void extend_bounds(std::optional<gis::Bounds>& accumulator, const std::optional<gis::Bounds>& more) {
    // An absent extent adds nothing and does not clear what is held.
    if (!more) return;
    accumulator = accumulator ? union_bounds(*accumulator, *more) : *more;
}

}  // namespace qv::geo::vector_summary
