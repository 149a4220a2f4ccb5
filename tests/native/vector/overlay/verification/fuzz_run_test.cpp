#include "vector/overlay/verification/fuzz_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::verification {
namespace {

// Digest expected from a run in which no result reached the hash; the failing engine below must
// produce exactly this.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The ring is stored closed, with its first point repeated at the end. Point 2 is the corner (1,
// 1), which the hash test moves through exterior[2].
model::Polygon unit_square() { return model::Polygon{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}}; }

// A stand-in engine that answers every call with the same fixed result.
OverlayEngine constant_engine(model::OverlayResult result) {
    // The result is captured by value, so the engine stays usable after the argument is gone and
    // every call hands out a fresh copy.
    return [result](std::span<const model::Polygon>, std::span<const model::Polygon>, model::BooleanOp) {
        return model::OverlayOutcome<model::OverlayResult>(result);
    };
}

// The motion 0.0 lies below the bound 0.5, so these results cannot trip the snap check.
model::OverlayResult fixed_result(model::MultiPolygon geometry) { return model::OverlayResult{std::move(geometry), 0.0, 0.5, 1.0}; }

TEST(FuzzRun, HashCoversEveryResultBitForBit) {
    // Reference digest of three cases answered with the plain unit square; every variant below
    // must differ from it.
    const std::string base = run_with(3, 1, false, constant_engine(fixed_result({{unit_square()}}))).hash;
    model::Polygon nudged = unit_square();
    nudged.exterior[2].y = std::nextafter(1.0, 2.0);  // one unit in the last place
    model::Polygon other = unit_square();
    other.exterior[2].x = 2;
    struct Case { const char* name; model::MultiPolygon geometry; };
    // The order of the rows matters, because each digest is also compared with the one before it.
    // The two rows holding the same two polygons in opposite order are neighbours, so that
    // comparison shows that polygon order is hashed. The -0.0 row compares equal to the base as
    // numbers and differs only in its sign bit.
    const Case cases[] = {
        {"a coordinate one ulp away", {{nudged}}},
        {"a zero of the other sign", {{model::Polygon{{{-0.0, 0}, {1, 0}, {1, 1}, {0, 1}, {-0.0, 0}}, {}}}}},
        {"another polygon", {{unit_square(), other}}},
        {"polygons reordered", {{other, unit_square()}}},
        {"no polygon", {}},
    };
    // Empty before the first row, so the comparison with it says something only from the second
    // row on.
    std::string previous;
    for (const Case& c : cases) {
        const std::string hash = run_with(3, 1, false, constant_engine(fixed_result(c.geometry))).hash;
        // 64 hexadecimal digits are 32 bytes.
        EXPECT_EQ(hash.size(), 64u) << c.name;
        EXPECT_NE(hash, base) << c.name;
        EXPECT_NE(hash, previous) << c.name;
        previous = hash;
    }
    // The operation byte is part of each record: the same geometry for one
    // operation only is another stream.
    const OverlayEngine union_only = [](std::span<const model::Polygon>, std::span<const model::Polygon>,
                                        model::BooleanOp op) -> model::OverlayOutcome<model::OverlayResult> {
        // The refused operations add nothing to the digest, so each of the two runs hashes a
        // single record with identical geometry, and only the operation can tell them apart.
        if (op != model::BooleanOp::Union) return model::overlay_error("skipped");
        return fixed_result({{unit_square()}});
    };
    const OverlayEngine intersection_only = [](std::span<const model::Polygon>, std::span<const model::Polygon>,
                                               model::BooleanOp op) -> model::OverlayOutcome<model::OverlayResult> {
        if (op != model::BooleanOp::Intersection) return model::overlay_error("skipped");
        return fixed_result({{unit_square()}});
    };
    EXPECT_NE(run_with(1, 1, false, union_only).hash, run_with(1, 1, false, intersection_only).hash);
}

TEST(FuzzRun, CountsErrorsAndCrashesWithoutHashingThem) {
    int calls = 0;
    const OverlayEngine failing = [&calls](std::span<const model::Polygon>, std::span<const model::Polygon>,
                                           model::BooleanOp op) -> model::OverlayOutcome<model::OverlayResult> {
        ++calls;
        // The exception must be caught inside run_with and counted as a panic; if it escaped, the
        // remaining calls would be lost and the count of 20 would not be reached.
        if (op == model::BooleanOp::Difference) throw std::runtime_error("crash");
        // The message contains quotes on purpose, so that the escaping in the first_error text is
        // tested too.
        return model::overlay_error(std::string("no \"") + model::debug_render(op) + "\"");
    };
    const FuzzRun got = run_with(5, 7, true, failing);
    // 5 cases times 4 operations are 20 calls. One operation in four throws, giving 5 panics, and
    // the other three return errors, giving 15.
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(got.report.operations, 20u);
    EXPECT_EQ(got.report.panics, 5u);
    EXPECT_EQ(got.report.errors, 15u);
    // Only the earliest error is kept, with its case and operation; the quotes inside the message
    // appear escaped.
    EXPECT_EQ(got.report.first_error, std::optional<std::string>("case=0 op=Union: Err(OverlayError(\"no \\\"Union\\\"\"))"));
    EXPECT_EQ(got.hash, kEmptyDigest);
    // Without a union and an intersection there are no areas to compare, so failed cases count as
    // no violation and the maximum stays at its start value.
    EXPECT_EQ(got.report.conservation_violations, 0u);
    EXPECT_EQ(got.report.max_conservation_bound, 0.0);
}

TEST(FuzzRun, CheckedRunFlagsInvalidResultsAndSnapMotionBeyondItsBound) {
    // A bow tie is not valid; a motion above the bound is a violation.
    const model::MultiPolygon bow_tie{{model::Polygon{{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}, {}}}};
    // The motion 0.75 exceeds the bound 0.5 in each of the 2 x 4 = 8 results. The run is checked
    // but the engine succeeds, so invalid geometry is counted apart from errors.
    const FuzzRun checked = run_with(2, 1, true, constant_engine(model::OverlayResult{bow_tie, 0.75, 0.5, 1.0}));
    EXPECT_EQ(checked.report.operations, 8u);
    EXPECT_EQ(checked.report.errors, 0u);
    EXPECT_EQ(checked.report.invalid_outputs, 8u);
    EXPECT_EQ(checked.report.snap_bound_violations, 8u);
    EXPECT_EQ(checked.report.max_snap_motion, 0.75);
    EXPECT_EQ(checked.report.max_snap_bound, 0.5);
    // An unchecked run only hashes, with the same digest.
    const FuzzRun plain = run_with(2, 1, false, constant_engine(model::OverlayResult{bow_tie, 0.75, 0.5, 1.0}));
    EXPECT_EQ(plain.report.invalid_outputs, 0u);
    EXPECT_EQ(plain.report.snap_bound_violations, 0u);
    EXPECT_EQ(plain.report.max_snap_motion, 0.0);
    // Checking must not touch the hashed bytes, or digests of checked and unchecked runs could not
    // be compared.
    EXPECT_EQ(plain.hash, checked.hash);
}

TEST(FuzzRun, ConservationComparesUnionAndIntersectionAreasWithTheInputs) {
    // Whatever the pair, a union and an intersection that are both empty miss
    // the inputs' area by far more than the bound of a tiny snap step.
    const FuzzRun got = run_with(6, 1, true, constant_engine(model::OverlayResult{{}, 0.0, 0x1p-40, 0x1p-40}));
    // One violation per case, not per operation: the check needs the union and the intersection
    // together. With both empty, the error is the whole area of A plus that of B.
    EXPECT_EQ(got.report.conservation_violations, 6u);
    EXPECT_GT(got.report.max_conservation_error, 2.0);  // two rectangles of at least 1 x 1
    EXPECT_LT(got.report.max_conservation_bound, 1e-9);
}

}  // namespace
}  // namespace qv::vector::overlay::verification
