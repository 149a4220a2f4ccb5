/*
 * Runs the staged predicates against the exact oracle and tallies how they did.
 * run_predicate_report makes random cases first and nearly degenerate ones after, alternating
 * between orientation and circle, which work out the exact, staged and plain answers and pass them
 * to count. One set of counters and one generator serve both loops, so the later draws depend on
 * the seed and on the number of random cases.
 */
#include "vector/exact/oracle/predicate_report.hpp"

#include <bit>
#include <optional>

#include "vector/exact/oracle/incircle.hpp"
#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::oracle {
using predicates::PredicateStage;
using predicates::StagedValue;
using predicates::Orientation;
using predicates::orient2d_with_stage;

namespace {

using dyadic::sign_of;

void count(PredicateCounters& counters, std::optional<int> exact, StagedValue staged, double plain) {
    // A case without an exact sign (a non-finite coordinate, which no
    // generator here makes) cannot confirm the staged answer.
    if (!exact || sign_of(staged.value) != *exact) ++counters.exact_errors;
    if (!exact || sign_of(plain) != *exact) ++counters.ablation_errors;
    // The deciding stage is counted whether or not its sign was right.
    switch (staged.stage) {
    case PredicateStage::Filter: ++counters.filter_accepts; break;
    case PredicateStage::Adaptive: ++counters.adaptive_accepts; break;
    case PredicateStage::Exact: ++counters.full_expansions; break;
    }
}

// m units in the last place above z.
double bump(double z, std::uint64_t m) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(z) + m); }

// 134217728 is 2^27 and the mask adds 0 to 4095, so v, v + 1 and v + 2 are whole numbers that a
// double holds exactly.
double adversarial_v(std::uint64_t draw) { return 134217728.0 + static_cast<double>(draw & 4095); }

}  // namespace

void orientation(PredicateCounters& counters, double ax, double ay, double bx, double by, double cx, double cy) {
    const std::optional<int> exact = dyadic::orientation_sign(ax, ay, bx, by, cx, cy);
    const Orientation staged = orient2d_with_stage(ax, ay, bx, by, cx, cy);
    // The filter's formula without its error bound.
    const double plain = (by - cy) * (ax - cx) - (bx - cx) * (ay - cy);
    count(counters, exact, staged, plain);
    ++counters.orientation_cases;
}

void circle(PredicateCounters& counters, double ax, double ay, double bx, double by, double cx, double cy,
            double dx, double dy) {
    const std::optional<int> exact = dyadic::incircle_sign(ax, ay, bx, by, cx, cy, dx, dy);
    const StagedValue staged = incircle_with_stage(ax, ay, bx, by, cx, cy, dx, dy);
    const double plain = plain_incircle(ax, ay, bx, by, cx, cy, dx, dy);
    count(counters, exact, staged, plain);
    ++counters.incircle_cases;
}

std::uint64_t CaseGenerator::next() noexcept {
    // A xorshift step. A non-zero state never turns into zero, while a zero state would stay zero
    // and repeat the same draw.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

double CaseGenerator::coordinate() noexcept {
    // The remainder keeps the dividend's sign, hence the lopsided range.
    const auto draw = static_cast<std::int64_t>(next());
    // The remainder lies between -2000000 and 2000000, so the result is a whole number from
    // -3000000 to 1000000.
    return static_cast<double>(draw % 2000001 - 1000000);
}

OrientationCase adversarial_orientation_case(std::uint64_t draw, std::uint64_t j) noexcept {
    const double v = adversarial_v(draw);
    // Near v one unit in the last place is 2^-25. With c's x raised by d the determinant is 1 - v
    // d, so for v = 2^27 and j % 5 = 0, 1, 2 it is 1, -3, -7, tiny beside products of about 2^27.
    return {0.0, 0.0, v + 1.0, v, bump(v + 2.0, j % 5), v + 1.0};
}

IncircleCase adversarial_incircle_case(std::uint64_t draw, std::uint64_t j) noexcept {
    const double v = adversarial_v(draw);
    // a, b and c lie on the circle of radius v about the origin. With j % 5 = 0 so does d, and the
    // exact sign is 0; the other offsets put d just outside, and the sign is -1.
    return {v, 0.0, 0.0, v, -v, 0.0, 0.0, -bump(v, j % 5)};
}

PredicateCounters run_predicate_report(std::uint64_t random_cases, std::uint64_t adversarial_cases,
                                       std::uint64_t seed) {
    PredicateCounters counters;
    CaseGenerator generator(seed);
    for (std::uint64_t i = 0; i < random_cases; ++i) {
        if (i % 2 == 0) {
            OrientationCase c{};
            // The list fixes the order of the draws, so a seed always reproduces the same cases.
            for (double* v : {&c.ax, &c.ay, &c.bx, &c.by, &c.cx, &c.cy}) *v = generator.coordinate();
            orientation(counters, c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        } else {
            IncircleCase c{};
            for (double* v : {&c.ax, &c.ay, &c.bx, &c.by, &c.cx, &c.cy, &c.dx, &c.dy}) *v = generator.coordinate();
            circle(counters, c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy);
        }
    }
    for (std::uint64_t j = 0; j < adversarial_cases; ++j) {
        const std::uint64_t draw = generator.next();
        // Even j still reach all five offsets, as 0, 2, 4, 6, 8 leave 0, 2, 4, 1, 3 modulo 5; odd
        // j do the same.
        if (j % 2 == 0) {
            const OrientationCase c = adversarial_orientation_case(draw, j);
            orientation(counters, c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        } else {
            const IncircleCase c = adversarial_incircle_case(draw, j);
            circle(counters, c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy);
        }
    }
    return counters;
}

}  // namespace qv::vector::exact::oracle
