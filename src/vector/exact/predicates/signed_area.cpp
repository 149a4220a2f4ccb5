#include <cmath>
#include <limits>
#include <vector>

#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

// As for the orientation test: within it no product or its rounding error
// overflows or underflows.
constexpr int kAreaWindow = 400;

double exact_area2(std::span<const overlay::model::Point> ring, std::size_t m) {
    // A cheap first answer: the rounded shoelace sum, when it is further
    // from zero than the rounding of its m products and m sums can reach.
    double sum = 0.0;
    double magnitude = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = i + 1 < m ? i + 1 : 0;
        const double p1 = ring[i].x * ring[j].y;
        const double p2 = ring[i].y * ring[j].x;
        sum += p1 - p2;
        magnitude += std::fabs(p1) + std::fabs(p2);
    }
    const double bound = magnitude * static_cast<double>(m + 2) * 0x1p-52;
    if (std::fabs(sum) > bound && std::isfinite(bound)) return sum;

    Expansion acc{0.0};
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = i + 1 < m ? i + 1 : 0;
        const Expansion p1 = expansion_of(two_product(ring[i].x, ring[j].y));
        Expansion p2 = expansion_of(two_product(ring[i].y, ring[j].x));
        for (double& component : p2) component = -component;
        acc = expansion_sum(acc, expansion_sum(p1, p2));
    }
    return top_component(acc);
}

// The sign of the shoelace sum in exact integers, for coordinates no power
// of two brings into the window.
double wide_area_sign(std::span<const overlay::model::Point> ring, std::size_t m) {
    dyadic::Dyadic acc;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = i + 1 < m ? i + 1 : 0;
        const auto a = dyadic::point(ring[i].x, ring[i].y);
        const auto b = dyadic::point(ring[j].x, ring[j].y);
        acc = dyadic::Dyadic::add(acc, dyadic::cross(*a, *b));
    }
    return static_cast<double>(acc.sign());
}

}  // namespace

double signed_area2(std::span<const overlay::model::Point> ring) {
    for (const overlay::model::Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::numeric_limits<double>::quiet_NaN();
    }
    if (ring.size() < 3) return 0.0;
    const bool closed = ring.front().x == ring.back().x && ring.front().y == ring.back().y;
    const std::size_t m = closed ? ring.size() - 1 : ring.size();

    std::vector<double> coordinates;
    bool inside = true;
    for (const overlay::model::Point& p : ring) {
        const double xy[] = {p.x, p.y};
        inside = inside && within_window(xy, 0x1p-400, 0x1p400);
    }
    if (inside) return exact_area2(ring, m);
    coordinates.reserve(2 * ring.size());
    for (const overlay::model::Point& p : ring) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
    }
    const WindowShift scale = window_shift(coordinates, kAreaWindow);
    if (!scale.fits) return wide_area_sign(ring, m);
    // A power of two scales every product alike and keeps the sign.
    std::vector<overlay::model::Point> scaled(ring.begin(), ring.end());
    for (overlay::model::Point& p : scaled) p = {std::ldexp(p.x, scale.shift), std::ldexp(p.y, scale.shift)};
    const double value = exact_area2(scaled, m);
    if (value == 0.0) return value;
    const double back = std::ldexp(value, -2 * scale.shift);
    if (back == 0.0) return std::copysign(std::numeric_limits<double>::denorm_min(), value);
    if (std::isinf(back)) return std::copysign(std::numeric_limits<double>::max(), value);
    return back;
}

}  // namespace qv::vector::exact::predicates
