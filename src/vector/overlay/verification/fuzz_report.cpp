/*
 * Runs the fuzz cases twice from the same seed, then times two engines on a separate batch of
 * pairs and counts where their areas differ by more than snapping allows. The first run supplies
 * the report and one hash, the second only a hash; both hashes are returned without being compared
 * here. A failed measurement ends the function with its error, and the partial report is dropped.
 */
#include "vector/overlay/verification/fuzz_report.hpp"

#include <numbers>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "vector/overlay/verification/cases.hpp"
#include "vector/overlay/verification/measures.hpp"

namespace qv::vector::overlay::verification {

namespace {

using verification_oracle::Engine;
using verification_oracle::MeasureError;
using verification_oracle::Measurement;

constexpr double kPi = std::numbers::pi;

// The middle of three timings under the total order of doubles.
double median(std::array<double, 3> values) {
    // A plain < is no valid sort order once a NaN is present; the total order gives NaN a fixed
    // place.
    std::stable_sort(values.begin(), values.end(), [](double a, double b) { return model::total_order_compare(a, b) < 0; });
    return values[1];
}

}  // namespace

bool oracle_disagrees(const CasePair& pair, const verification_oracle::ResultPair& exact,
                      const verification_oracle::ResultPair& oracle) {
    const double s = std::fmax(exact.union_result.snap_motion_bound, exact.intersection_result.snap_motion_bound);
    const double inputs = perimeter(pair.a) + perimeter(pair.b);
    // A convex outline grown by s gains perimeter * s + pi * s^2 of area, and the tolerance has
    // that form. With s = 0.01 and perimeters totalling 40 it is about 0.4003. With s = 0 any
    // difference counts. The bound s comes from the exact results alone, so the two arguments
    // can't be swapped.
    const double slack = (s * kPi) * s;
    const double union_gap = std::fabs(area(exact.union_result.geometry) - area(oracle.union_result.geometry));
    const double common_gap =
        std::fabs(area(exact.intersection_result.geometry) - area(oracle.intersection_result.geometry));
    return (perimeter(exact.union_result.geometry) + inputs) * s + slack < union_gap ||
           (inputs + perimeter(exact.intersection_result.geometry)) * s + slack < common_gap;
}

Result<BooleanFuzzReport, MeasureError> boolean_fuzz_report(std::uint64_t cases, std::uint64_t seed) {
    BooleanFuzzReport out;
    out.cases = cases;
    out.seed = seed;
    FuzzRun checked = run(cases, seed, true);
    out.checked = std::move(checked.report);
    out.hash_a = std::move(checked.hash);
    out.hash_b = run(cases, seed, false).hash;

    // Every oracle pair is of kind 0: two random rectangles of equal size.
    CaseGenerator generator(seed);
    std::vector<CasePair> pairs;
    pairs.reserve(kOracleCases);
    // The index only selects the kind here, and 6 * j is always kind 0; the pairs differ because
    // the generator moves on.
    for (std::uint64_t j = 0; j < kOracleCases; ++j) pairs.push_back(pair(6 * j, generator));

    // Each engine must appear exactly three times, as the timing arrays hold three values and the
    // median reads all of them. Mixing the turns spreads a slow drift in machine speed over both.
    constexpr Engine kOrder[] = {Engine::Exact, Engine::Oracle, Engine::Oracle,
                                 Engine::Exact, Engine::Exact,  Engine::Oracle};
    std::optional<Measurement> first_exact;
    std::optional<Measurement> first_oracle;
    std::array<double, 3> exact_ms{};
    std::array<double, 3> oracle_ms{};
    std::size_t exact_runs = 0;
    std::size_t oracle_runs = 0;
    for (const Engine engine : kOrder) {
        auto measured = verification_oracle::measure(pairs, engine);
        if (!measured) return unexpected(std::move(measured).error());
        if (engine == Engine::Exact) {
            exact_ms[exact_runs++] = measured->elapsed_ms;
            // The time is read before the move. Only the first run's results are kept; later runs
            // add timings.
            if (!first_exact) first_exact = std::move(*measured);
        } else {
            oracle_ms[oracle_runs++] = measured->elapsed_ms;
            if (!first_oracle) first_oracle = std::move(*measured);
        }
    }
    out.exact_benchmark_ms = median(exact_ms);
    out.geo_benchmark_ms = median(oracle_ms);
    const double smallest_normal = std::numeric_limits<double>::min();
    // A zero or NaN median is replaced by the smallest normal double, so the ratio never divides
    // by zero.
    const double divisor = std::isnan(out.geo_benchmark_ms) ? smallest_normal
                                                            : std::fmax(out.geo_benchmark_ms, smallest_normal);
    out.benchmark_ratio = out.exact_benchmark_ms / divisor;

    // Results are matched to pairs by position, so the shortest list sets the limit.
    const std::size_t compared = std::min({first_exact->results.size(), first_oracle->results.size(),
                                           static_cast<std::size_t>(kOracleCases)});
    for (std::size_t i = 0; i < compared; ++i)
        if (oracle_disagrees(pairs[i], first_exact->results[i], first_oracle->results[i])) ++out.oracle_disagreements;
    return out;
}

}  // namespace qv::vector::overlay::verification
