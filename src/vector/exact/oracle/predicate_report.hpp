// The predicate self-test: random and constructed near-degenerate cases run
// through the staged test, the plain floating-point formula and the exact
// oracle, counting who disagreed with the oracle and which stage decided.
// The staged tests must never disagree; the plain formula is expected to.
#pragma once

#include <cstdint>

namespace qv::vector::exact::oracle {

struct PredicateCounters {
    std::uint64_t exact_errors = 0;     // the staged test's sign differed from the oracle's
    std::uint64_t ablation_errors = 0;  // the plain formula's sign differed from the oracle's
    std::uint64_t filter_accepts = 0;
    std::uint64_t adaptive_accepts = 0;
    std::uint64_t full_expansions = 0;
    std::uint64_t orientation_cases = 0;
    std::uint64_t incircle_cases = 0;

    friend bool operator==(const PredicateCounters&, const PredicateCounters&) = default;
};

// One orientation case of a, b, c and one incircle case of a, b, c, d.
void orientation(PredicateCounters& counters, double ax, double ay, double bx, double by, double cx, double cy);
void circle(PredicateCounters& counters, double ax, double ay, double bx, double by, double cx, double cy,
            double dx, double dy);

// The report's 64-bit xorshift generator; a zero seed is taken as 1.
class CaseGenerator {
public:
    explicit CaseGenerator(std::uint64_t seed) noexcept : state_(seed == 0 ? 1 : seed) {}
    std::uint64_t next() noexcept;
    // An integer coordinate in [-3000000, 1000000], from one draw.
    double coordinate() noexcept;

private:
    std::uint64_t state_;
};

struct OrientationCase {
    double ax, ay, bx, by, cx, cy;
};
struct IncircleCase {
    double ax, ay, bx, by, cx, cy, dx, dy;
};

// The constructed cases of index j from one draw of the generator. With
// v = 2^27 + (draw mod 4096) and m = j mod 5: the orientation of (0, 0),
// (v + 1, v) and (v + 2 moved up m units in the last place, v + 1), whose
// exact determinant is 1 for m = 0 and negative otherwise; the incircle of
// (v, 0), (0, v), (-v, 0) and (0, -v moved m units), cocircular for m = 0 and
// just outside otherwise.
OrientationCase adversarial_orientation_case(std::uint64_t draw, std::uint64_t j) noexcept;
IncircleCase adversarial_incircle_case(std::uint64_t draw, std::uint64_t j) noexcept;

// Every case generated on the fly: nothing is stored per case.
PredicateCounters run_predicate_report(std::uint64_t random_cases, std::uint64_t adversarial_cases,
                                       std::uint64_t seed);

}  // namespace qv::vector::exact::oracle
