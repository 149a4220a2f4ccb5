/*
 * Builds reproducible pairs of polygons, a rectangle A and a B placed in relation to it. All
 * numbers come from one generator whose state moves on with each draw, so a pair depends on the
 * draws before it as well as on its index. Coordinates and sizes are multiples of 1/16, which
 * keeps the sums, halves and quarters exact, so edges meant to coincide do.
 */
#include "vector/overlay/verification/cases.hpp"

#include <bit>

namespace qv::vector::overlay::verification {

namespace {

model::MultiPolygon ring_polygon(model::Ring ring) { return model::MultiPolygon{{model::Polygon{std::move(ring), {}}}}; }

// The next double away from zero: one unit in the last place further out.
double next_outward(double v) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + 1); }

}  // namespace

std::uint64_t CaseGenerator::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

double CaseGenerator::coordinate() {
    // C++ truncates the remainder toward zero, so it takes the dividend's sign.
    return static_cast<double>(static_cast<std::int64_t>(next()) % 1024) * 0.0625;
}

double CaseGenerator::size() { return static_cast<double>(next() & 63) * 0.0625 + 1.0; }

model::MultiPolygon rectangle(double x, double y, double w, double h) {
    return ring_polygon({{x, y}, {w + x, y}, {w + x, h + y}, {x, h + y}, {x, y}});
}

// Kind 0 takes six draws and the other kinds four, so skipping or reordering cases changes the
// later ones.
CasePair pair(std::uint64_t index, CaseGenerator& generator) {
    const double x0 = generator.coordinate();
    const double y0 = generator.coordinate();
    const double w = generator.size();
    const double h = generator.size();
    CasePair out{rectangle(x0, y0, w, h), {}};
    switch (index % 6) {
        case 0: {
            const double bx = generator.coordinate();
            const double by = generator.coordinate();
            out.b = rectangle(bx, by, w, h);
            break;
        }
        case 1: out.b = rectangle(x0 + w, y0, w, h); break;
        case 2: {
            const double touching = x0 + w;
            const double u = index % 2 == 0 ? touching : next_outward(touching);
            out.b = rectangle(u, y0 + 0.25 * h, w, h);
            break;
        }
        case 3: {
            const double c = 0.5 * w + x0;
            const double d = 1.5 * w + x0;
            // B hangs below A, and its top edge runs along A's bottom from the middle to A's
            // corner, then on by w/2.
            out.b = ring_polygon({{c, y0 - h}, {d, y0 - h}, {d, y0}, {x0 + w, y0}, {c, y0}, {c, y0 - h}});
            break;
        }
        case 4: {
            const double m = y0 + 0.5 * h;
            // Since |m| stays below 128, where doubles are at most 2^-46 apart, the sum never
            // rounds back to m.
            out.b = ring_polygon({{x0 - w, m}, {x0 + 2 * w, m}, {x0 + 2 * w, m + 0x1p-46}, {x0 - w, m}});
            break;
        }
        default:
            // The notch dips into A: for a unit A at the origin its tip is (0.5, 0.75), and it
            // cuts A's top edge from 0.2 to 0.8.
            out.b = ring_polygon({{x0 - w, y0 - h},
                                  {x0 + 2 * w, y0 - h},
                                  {x0 + 2 * w, y0 + 2 * h},
                                  {x0 + 0.5 * w, y0 + 0.75 * h},
                                  {x0 - w, y0 + 2 * h},
                                  {x0 - w, y0 - h}});
            break;
    }
    return out;
}

}  // namespace qv::vector::overlay::verification
