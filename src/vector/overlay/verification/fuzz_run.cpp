/*
 * Feeds each generated operand pair to an engine for four boolean operations and folds the
 * successful results into one SHA-256 digest, in a fixed order. Thrown exceptions and returned
 * errors become counts, so a failing case does not end the run. With checking on, each result is
 * also validated, and the union and intersection of a pair are kept until the inner loop ends for
 * an area test across both.
 */
#include "vector/overlay/verification/fuzz_run.hpp"

#include <numbers>
#include <cmath>
#include <exception>

#include "foundation/crypto/sha256.hpp"
#include "vector/overlay/driver/overlay.hpp"
#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/validity/validity.hpp"
#include "vector/overlay/verification/cases.hpp"
#include "vector/overlay/verification/measures.hpp"
#include "vector/overlay/verification/result_record.hpp"

namespace qv::vector::overlay::verification {

namespace {

// The order is part of the digest: reordering these entries changes the hash even when the
// engine's results stay the same.
constexpr model::BooleanOp kOperations[] = {model::BooleanOp::Union, model::BooleanOp::Intersection, model::BooleanOp::Difference,
                                     model::BooleanOp::SymmetricDifference};
constexpr double kFourPi = 4.0 * std::numbers::pi;  // exactly 12.566370614359172

// The engine's answer, or nothing when it crashed (anything thrown).
std::optional<model::OverlayOutcome<model::OverlayResult>> call_engine(const OverlayEngine& engine, const CasePair& pair,
                                                         model::BooleanOp op) {
    // An empty optional stands for a throw, which the caller counts apart from an outcome that
    // carries an error.
    try {
        return engine(pair.a.polygons, pair.b.polygons, op);
    } catch (...) {
        return std::nullopt;
    }
}

void check_conservation(FuzzRunReport& report, const CasePair& pair, const model::OverlayResult& united,
                        const model::OverlayResult& common) {
    const double s = std::fmax(united.snap_motion_bound, common.snap_motion_bound);
    // Union and intersection areas together equal the operands' areas: two 2 by 2 squares sharing
    // a unit square give 7 + 1 - 4 - 4 = 0.
    const double error = std::fabs((area(united.geometry) + area(common.geometry)) - area(pair.a) - area(pair.b));
    // With s = 0.001 and perimeters totalling 40, the bound is 0.04 plus about 0.0000126.
    const double bound = s * kFourPi * s + (((perimeter(pair.b) + perimeter(pair.a)) + perimeter(united.geometry)) +
                                            perimeter(common.geometry)) * s;
    if (bound < error) ++report.conservation_violations;
    report.max_conservation_error = max_ignoring_nan(report.max_conservation_error, error);
    report.max_conservation_bound = max_ignoring_nan(report.max_conservation_bound, bound);
}

}  // namespace

FuzzRun run(std::uint64_t cases, std::uint64_t seed, bool check) {
    return run_with(cases, seed, check,
                    [](std::span<const model::Polygon> a, std::span<const model::Polygon> b, model::BooleanOp op) {
                        return driver::overlay(a, b, op);
                    });
}

FuzzRun run_with(std::uint64_t cases, std::uint64_t seed, bool check, const OverlayEngine& engine) {
    CaseGenerator generator(seed);
    foundation::crypto::Sha256Hasher hasher;
    FuzzRun out;
    FuzzRunReport& report = out.report;
    std::string record;
    for (std::uint64_t index = 0; index < cases; ++index) {
        const CasePair case_pair = pair(index, generator);
        std::optional<model::OverlayResult> united;
        std::optional<model::OverlayResult> common;
        for (const model::BooleanOp op : kOperations) {
            // Counted before the call, so failures are included: 10 cases make 40 operations.
            ++report.operations;
            std::optional<model::OverlayOutcome<model::OverlayResult>> outcome = call_engine(engine, case_pair, op);
            if (!outcome) {
                ++report.panics;
                continue;
            }
            if (!outcome->ok()) {
                ++report.errors;
                if (!report.first_error)
                    report.first_error = "case=" + std::to_string(index) + " op=" + model::debug_render(op) + ": " +
                                         model::debug_render(*outcome);
                continue;
            }
            const model::OverlayResult& result = outcome->value();
            // The append function adds to the string, so an uncleared record would be hashed again
            // with the next one.
            record.clear();
            append_result_record(record, op, result.geometry);
            // Hashing comes before the check flag is read, so a checked and a plain run can be
            // compared by digest.
            hasher.update(record);
            if (!check) continue;
            if (!validity::is_valid_polygonal(result.geometry.polygons).valid) ++report.invalid_outputs;
            if (result.max_snap_motion > result.snap_motion_bound) ++report.snap_bound_violations;
            report.max_snap_motion = max_ignoring_nan(report.max_snap_motion, result.max_snap_motion);
            report.max_snap_bound = max_ignoring_nan(report.max_snap_bound, result.snap_motion_bound);
            // Copied, because the outcome that result refers to ends with this iteration.
            if (op == model::BooleanOp::Union) united = result;
            if (op == model::BooleanOp::Intersection) common = result;
        }
        // Skipped when either operation failed, since the area identity needs both.
        if (check && united && common) check_conservation(report, case_pair, *united, *common);
    }
    const foundation::crypto::Sha256Digest digest = hasher.finish();
    out.hash = foundation::crypto::to_hex(digest);
    return out;
}

}  // namespace qv::vector::overlay::verification
